// tarnel-gui: makes sure the daemon runs, then shows the main window and the tray
// icon until the user quits.
#include "client/gui/texts.h"
#include "client/gui/win32/app.h"
#include "client/gui/win32/daemon_process.h"
#include "client/gui/win32/daemon_reachable.h"
#include "client/gui/win32/fatal_error.h"
#include "client/gui/win32/gui_log.h"
#include "platform/dll_search.h"
#include "platform/log.h"

int main() {
  using namespace tarnel;
  using namespace tarnel::gui;
  platform::loadLibrariesFromSystemFolderOnly();
  setupLog();
  wingui::initialize();

  if (!daemonReachable()) {
    if (Status started = startDaemon(); !started) fail(texts::kStartDaemonFailed + started.error().text());
    if (!waitDaemon(std::chrono::seconds(12))) fail(texts::kDaemonNotReady);
  }

  app program;
  if (Status started = program.start(); !started) fail(texts::kWindowFailed + started.error().text());
  return program.run();
}
