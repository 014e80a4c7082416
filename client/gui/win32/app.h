// The desktop client as a whole: the task runner every window's background work runs
// on, the main window, the tray icon and the update flow, and the program's end.
#pragma once

#include "client/gui/win32/main_window.h"
#include "client/gui/win32/tray.h"
#include "client/gui/win32/update_ui.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

class app {
 public:
  app();
  // Every task is stopped and joined before the windows they report to go.
  ~app() { tasks_.stopAll(); }
  app(const app&) = delete;
  app& operator=(const app&) = delete;

  // Shows the main window with its tray icon and starts the poll and the update check.
  Status start();
  // Runs until the user quits; the process's exit code. All tasks have ended when it returns.
  int run();

 private:
  // Closing hides the window in the tray, unless the user chose to quit.
  void onClosing(bool& cancel);
  void showWindow();   // any thread
  void requestQuit();  // any thread

  wingui::TaskRunner tasks_{16};
  mainWindow main_;
  trayIcon tray_;
  updateFlow updates_;
  bool quitting_ = false;
};

}  // namespace tarnel::gui
