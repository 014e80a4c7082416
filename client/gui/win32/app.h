// The desktop client's application object and the operations of its Win32 views.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/gui/gui.h"
#include "platform/process.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

// The rows of the tunnel table: the tunnels of the last status record.
class tunnelModel : public wingui::RowModel {
 public:
  int rowCount() const override { return int(rows.size()); }
  std::string cellText(int row, int column) const override { return gui::cellText(rows[std::size_t(row)], column); }
  void setRows(std::vector<tunnelState> next) {
    rows = std::move(next);
    reset();
  }
  std::vector<tunnelState> rows;
};

struct app {
  app();

  Status build();
  void startPolling();
  void refresh();  // any thread
  void doLogin();
  // Tunnel management and registration: dialogs and background actions.
  void doCreate();
  void doEdit();
  void doDelete();
  void doCheck();
  void doRegister();
  // Settings, about and self-update.
  void doSettings();
  void doAbout();
  // Asks the service for a newer release on a background task of its own; call it on
  // the UI thread. `manual` reports every outcome in boxes owned by `owner` (or by the
  // main window once `owner` has closed); the automatic check speaks only when there
  // is a newer one.
  void checkUpdates(bool manual, wingui::Window* owner);
  // The newer release's question (Yes downloads and installs), or the check's box.
  void showCheckOutcome(const updateOutcome& outcome, wingui::Window* over);
  // The progress dialog over the download and its verification; on success the
  // installer is started and this process ends with exit code 0.
  void downloadAndInstall(const updateInfo& offer);
  // A copy of the selected row, taken under `mu`; nullopt when none (or its id is 0).
  std::optional<tunnelState> selectedRow();
  // How background actions reach this window: the daemon's sync, the table's
  // refresh, and boxes owned by the main window, posted to the UI thread.
  actionHost actions();
  void setupIconAndTray();
  void onClosing(bool& cancel);
  void showWindow();   // any thread
  void requestQuit();  // any thread

  wingui::Window mw;
  tunnelModel model;
  wingui::Group loginBox;
  wingui::Label lblStateCaption, lblState, lblPlan, lblQuota, lblMsg, lblVer, lblUser, lblPass;
  wingui::LineEdit leUser, lePass{true};
  wingui::PushButton btnLogin, btnRegister, btnRefresh, btnNew, btnEdit, btnCheck, btnDelete, btnSettings, btnSync,
      btnUpdate, btnAbout, btnQuit;
  wingui::TableView tableView;
  std::mutex mu;
  std::unique_ptr<wingui::NotifyIcon> ni;
  bool trayOnce = false;
  bool quitting = false;

 private:
  void applySnapshot(const snapshot& s);
  void applyFailure(const Error& e);
  std::jthread poller_;
};

// Start-up, logging and the daemon's process.
std::string setupLog();
[[noreturn]] void fail(const std::string& message);
void showError(const std::string& title, const std::string& text);
bool reachable();
bool waitAgent(std::chrono::milliseconds limit);
std::string agentPath();
Status startAgent();
// How the GUI starts a program that outlives it (the daemon, the installer): window
// hidden, no console, detached, in the program's own folder.
platform::SpawnOptions detachProcess(const std::string& program, std::vector<std::string> args = {});
void stopAgent();
void safeCall(const std::string& label, const std::function<void()>& callback);
// A standard box with one OK button and the notice's icon.
void showNotice(wingui::Window* owner, const notice& n);

}  // namespace tarnel::gui
