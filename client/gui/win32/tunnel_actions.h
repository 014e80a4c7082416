// What the main window does with its tunnels: create, edit, delete and check one, and
// the table's context menu. Each checks on the UI thread, asks in a dialog or a box,
// and leaves the requests to one action of the main window.
#pragma once

#include <optional>

#include "client/gui/tunnel_tasks.h"
#include "client/gui/win32/tasks.h"

namespace tarnel::gui {

class mainWindow;

class tunnelActions {
 public:
  explicit tunnelActions(mainWindow& main) : main_(main) {}
  void create();
  void edit();
  void remove();
  void check();
  // At screen pixels `x`, `y`, for the selected tunnel.
  void contextMenu(int x, int y);

 private:
  // How a background action reaches the main window: the daemon's sync, the table's
  // refresh and its boxes, all through `task`.
  actionHost hostFor(const Task& task);
  // The selected tunnel (copied, so polls that replace the table do not change what is
  // acted on) and the stored login; nothing, after the warning that names what is
  // missing (`loginFirst` for the login).
  struct selectedWithLogin {
    tunnelState tunnel;
    credential cred;
  };
  std::optional<selectedWithLogin> selectionAndLogin(const char* loginFirst);

  mainWindow& main_;
};

}  // namespace tarnel::gui
