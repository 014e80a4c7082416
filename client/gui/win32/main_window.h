// The main window: the daemon's state, the login row, the tunnel table and the
// buttons. It polls the daemon every 3 seconds, runs one action at a time (busy
// meanwhile) and keeps the selection on its tunnel.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "client/gui/daemon_records.h"
#include "client/gui/view_text.h"
#include "client/gui/win32/tasks.h"
#include "client/gui/win32/tunnel_actions.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

// The rows of the tunnel table: the tunnels of the last status record.
class tunnelModel : public wingui::RowModel {
 public:
  int rowCount() const override { return int(rows_.size()); }
  std::string cellText(int row, int column) const override { return gui::cellText(rows_[std::size_t(row)], column); }
  const std::vector<tunnelState>& rows() const { return rows_; }
  // The rows it had. The view is told only of rows whose texts changed while their
  // number stays, so a poll of a large account redraws a few rows, not the table.
  std::vector<tunnelState> replace(std::vector<tunnelState> next);

 private:
  std::vector<tunnelState> rows_;
};

class mainWindow {
 public:
  // What the window's buttons leave to the rest of the program.
  struct hooks {
    std::function<void()> settings, quit;
    std::function<void(wingui::Window* owner)> checkUpdates;
    // After each poll is shown: its record, or null when the daemon did not answer.
    std::function<void(const snapshot* record)> polled = [](const snapshot*) {};
    // The user ends the login from this client (a switch of service address).
    std::function<void()> loggingOut = [] {};
  };
  mainWindow(wingui::TaskRunner& tasks, hooks h);
  mainWindow(const mainWindow&) = delete;
  mainWindow& operator=(const mainWindow&) = delete;

  Status create();
  wingui::Window& window() { return window_; }
  wingui::TaskRunner& tasks() { return tasks_; }
  // The status poll, every 3 seconds on a task of its own.
  void startPolling();
  // On a task: the daemon's status, handed to this window.
  void fetchStatus(const Task& task);
  // What a poll brings, on the UI thread.
  void applySnapshot(const snapshot& s);
  void applyFailure(const Error& e);
  void loggingOut() { hooks_.loggingOut(); }

  // The window's one action at a time: while `work` runs on a task the window is busy
  // (wait cursor, the action buttons disabled, `busyText` shown) and further clicks do
  // nothing. What `work` returns runs on the UI thread once the window is idle again.
  void runAction(const char* busyText, std::function<std::function<void()>(const Task&)> work);
  bool busy() const { return busy_; }
  // A copy of the selected row; nullopt when none (or its id is 0).
  std::optional<tunnelState> selectedRow() const;
  // What the login row's password field holds.
  std::string typedPassword() const { return password_.text(); }

 private:
  void doLogin();
  void doAbout();
  void setBusy(const char* busyText);
  void setIdle();
  // The buttons that act on the selected tunnel follow the selection and the busy state.
  void updateButtons();

  wingui::TaskRunner& tasks_;
  hooks hooks_;
  wingui::Window window_;
  tunnelModel model_;
  tunnelActions tunnels_;
  wingui::Group loginBox_;
  wingui::Label stateCaption_, state_, plan_, quota_, message_, version_, userCaption_, passwordCaption_, busyText_;
  wingui::LineEdit user_, password_{true};
  wingui::PushButton login_, register_, refresh_, new_, edit_, check_, delete_, settings_, sync_, update_, about_,
      quit_;
  wingui::TableView table_;
  bool busy_ = false;
};

}  // namespace tarnel::gui
