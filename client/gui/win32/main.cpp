// tarnel-gui: makes sure the daemon runs, then shows the main window and the tray
// icon until the user quits.
#include "client/gui/local_api.h"
#include "client/gui/texts.h"
#include "client/gui/win32/agent_process.h"
#include "client/gui/win32/app.h"
#include "platform/dll_search.h"
#include "platform/log.h"

int main() {
  using namespace tarnel;
  using namespace tarnel::gui;
  platform::loadLibrariesFromSystemFolderOnly();
  setupLog();
  wingui::initialize();

  if (!reachable()) {
    if (Status started = startAgent(); !started) fail(texts::kStartAgentFailed + started.error().text());
    if (!waitAgent(std::chrono::seconds(12))) fail(texts::kAgentNotReady);
  }

  app program;
  if (Status started = program.start(); !started) fail(texts::kWindowFailed + started.error().text());
  return program.run();
}
