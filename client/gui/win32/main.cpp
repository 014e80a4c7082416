// tarnel-gui: makes sure the daemon runs, then shows the main window and the tray
// icon until the user quits.
#include <windows.h>

#include "client/gui/texts.h"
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

  // Lives until the process ends: the poller and the tray callbacks point into it.
  auto* a = new app();
  if (Status built = a->build(); !built) fail(texts::kWindowFailed + built.error().text());
  a->mw.onClosing = [a](bool& cancel) { a->onClosing(cancel); };
  a->mw.onDestroyed = [] { wingui::quitMessageLoop(0); };
  a->setupIconAndTray();
  a->startPolling();
  a->mw.show();
  int code = wingui::runMessageLoop();
  // The icon left the notification area while the window still existed (the shell
  // knows it by the window's handle); this only lets go of it.
  if (a->ni) a->ni->dispose();
  a->ni.reset();
  // The poller may sit in a request; ending here keeps it from running into torn-down
  // statics (and WinHTTP under Wine from hanging on an in-flight request at exit).
  TerminateProcess(GetCurrentProcess(), UINT(code));
  return code;
}
