// The main window: its layout, the 3-second status poller, the login row and the
// one action at a time that its buttons start.
#include "client/gui/win32/main_window.h"

#include <algorithm>

#include "base/strings.h"
#include "client/gui/credential.h"
#include "client/gui/daemon_api.h"
#include "client/gui/settings.h"
#include "client/gui/texts.h"
#include "client/gui/version.h"
#include "client/gui/win32/notice_box.h"
#include "client/gui/win32/register_dialog.h"

namespace tarnel::gui {

namespace {
constexpr wingui::Color kGrey{107, 124, 147};
constexpr wingui::Color kGreen{34, 197, 94};
constexpr wingui::Color kRed{239, 68, 68};

std::vector<wingui::Column> tunnelColumns() {
  std::vector<wingui::Column> columns;
  for (std::size_t i = 0; i < std::size(texts::kColumns); ++i) columns.push_back({texts::kColumns[i], texts::kColumnWidths[i]});
  return columns;
}

// The sync request alone: the poll shows what it changes.
std::function<void()> syncNow(const Task&) {
  daemonRefresh(kDaemonBase);
  return {};
}
}  // namespace

std::vector<tunnelState> tunnelModel::replace(std::vector<tunnelState> next) {
  std::vector<tunnelState> before = std::exchange(rows_, std::move(next));
  if (before.size() != rows_.size()) {
    reset();
    return before;
  }
  int first = int(rows_.size()), last = -1;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    for (int column = 0; column < int(std::size(texts::kColumns)); ++column) {
      if (gui::cellText(before[row], column) != gui::cellText(rows_[row], column)) {
        first = std::min(first, int(row));
        last = int(row);
        break;
      }
    }
  }
  rowsChanged(first, last);
  return before;
}

mainWindow::mainWindow(wingui::TaskRunner& tasks, hooks h)
    : tasks_(tasks),
      hooks_(std::move(h)),
      tunnels_(*this),
      stateCaption_(texts::kStateCaption, kGrey),
      state_(texts::kConnecting, kGreen),
      plan_(std::string(texts::kPlanPrefix) + texts::kNoValue),
      quota_(std::string(texts::kQuotaPrefix) + texts::kNoValue),
      message_("", kGrey),
      version_(std::string("v") + appVersion),
      userCaption_(texts::kAccountLabel),
      passwordCaption_(texts::kPasswordLabel),
      busyText_("", kGrey),
      login_(texts::kLogin, [this] { doLogin(); }),
      register_(texts::kRegister, [this] {
        if (!busy_) runRegistration(*this);
      }),
      refresh_(texts::kRefresh, [this] { runAction(texts::kBusySyncing, syncNow); }),
      new_(texts::kNewTunnel, [this] { tunnels_.create(); }),
      edit_(texts::kEditTunnel, [this] { tunnels_.edit(); }),
      check_(texts::kSelfCheck, [this] { tunnels_.check(); }),
      delete_(texts::kDeleteTunnel, [this] { tunnels_.remove(); }),
      settings_(texts::kSettings, [this] {
        if (!busy_) hooks_.settings();
      }),
      sync_(texts::kSyncNow,
            [this] {
              runAction(texts::kBusySyncing, [this](const Task& task) {
                syncNow(task);
                fetchStatus(task);
                return std::function<void()>();
              });
            }),
      update_(texts::kCheckUpdate, [this] { hooks_.checkUpdates(&window_); }),
      about_(texts::kAbout, [this] { doAbout(); }),
      quit_(texts::kQuit, [this] { hooks_.quit(); }),
      table_(tunnelColumns(), model_) {
  state_.setFont({11, true});
  message_.setWordWrap(true);  // error texts can be long
  table_.onSelectionChanged = [this] { updateButtons(); };
  table_.onActivated = [this](int) { tunnels_.edit(); };
  table_.onDeleteKey = [this](int) { tunnels_.remove(); };
  table_.onContextMenu = [this](int, int x, int y) { tunnels_.contextMenu(x, y); };
}

Status mainWindow::create() {
  using wingui::Layout;
  auto item = [](wingui::LayoutItem& c) { return Layout::item(&c); };
  Layout layout = Layout::vbox({
      // The work under way shows beside the state, where the row has room for it.
      Layout::hbox({item(stateCaption_), item(state_), item(busyText_), Layout::spacer(), item(plan_), item(quota_)})
          .spacing(12),
      loginBox_.hbox({item(userCaption_), item(user_).grow().maxWidth(240), item(passwordCaption_),
                      item(password_).grow().maxWidth(180), item(login_).maxWidth(90), item(register_).maxWidth(90),
                      item(refresh_).maxWidth(90), Layout::spacer()}),
      item(table_).grow(),
      Layout::hbox({item(new_), item(edit_), item(check_), item(delete_), item(settings_), item(sync_),
                    Layout::spacer(), item(update_), item(about_), item(quit_), item(version_)}),
      item(message_),
  }).spacing(8);
  Status created = window_.create({texts::kWindowTitle, {940, 640}, {780, 520}, 12}, std::move(layout));
  if (created) updateButtons();
  return created;
}

void mainWindow::startPolling() {
  startTask(tasks_, window_, [this](const Task& task) {
    // Each tick waits for its request, so slow answers never pile up ticks.
    do fetchStatus(task);
    while (task.sleepFor(std::chrono::seconds(3)));
  });
}

void mainWindow::fetchStatus(const Task& task) {
  // Hidden in the tray, the window needs no live figures: the daemon reads them only
  // while someone looks. (Whether a window is visible may be asked from any thread.)
  auto status = daemonStatus(kDaemonBase, !window_.isVisible());
  if (task.stopRequested()) return;
  if (status) {
    task.post([this, s = std::move(*status)] { applySnapshot(s); });
  } else {
    task.post([this, e = status.error()] { applyFailure(e); });
  }
}

void mainWindow::runAction(const char* busyText, std::function<std::function<void()>(const Task&)> work) {
  if (busy_) return;  // a second click never sends a second request
  auto started = startTask(tasks_, window_, [this, work = std::move(work)](const Task& task) {
    std::function<void()> then = work(task);
    task.post([this, then = std::move(then)] {
      setIdle();
      if (then) then();
    });
  });
  if (started) setBusy(busyText);
}

void mainWindow::setBusy(const char* busyText) {
  busy_ = true;
  window_.setBusy(true);
  busyText_.setText(busyText);
  updateButtons();
}

void mainWindow::setIdle() {
  busy_ = false;
  window_.setBusy(false);
  busyText_.setText("");
  updateButtons();
}

void mainWindow::updateButtons() {
  const bool selected = selectedRow().has_value();
  for (wingui::PushButton* b : {&login_, &register_, &refresh_, &new_, &settings_, &sync_}) b->setEnabled(!busy_);
  for (wingui::PushButton* b : {&edit_, &check_, &delete_}) b->setEnabled(!busy_ && selected);
}

std::optional<tunnelState> mainWindow::selectedRow() const {
  int row = table_.currentIndex();
  if (!selectedTunnel(model_.rows(), row)) return std::nullopt;
  return model_.rows()[std::size_t(row)];
}

void mainWindow::applySnapshot(const snapshot& s) {
  const int current = table_.currentIndex();
  // The colour first: the text repaints at once, and "运行中" must never flash red.
  state_.setColor(s.LoggedIn ? kGreen : kRed);
  state_.setText(s.LoggedIn ? texts::kRunning : texts::kLoggedOut);
  plan_.setText(planText(s));
  quota_.setText(quotaText(s));
  // After a login the focus would stay on the row that disappears.
  const bool strandFocus = s.LoggedIn && loginBox_.containsFocus();
  loginBox_.setVisible(!s.LoggedIn);
  if (strandFocus) table_.setFocus();
  std::vector<tunnelState> before = model_.replace(s.Tunnels);
  // Only a change of row touches the selection, so a poll never scrolls the table.
  if (int row = rowToSelect(before, current, model_.rows()); row != table_.currentIndex()) table_.setCurrentIndex(row);
  updateButtons();
  message_.setText(messageText(s));
  hooks_.polled(&s);
}

void mainWindow::applyFailure(const Error& e) {
  state_.setColor(kRed);
  state_.setText(texts::kDaemonDown);
  message_.setText(texts::kDaemonStatusFailed + e.text());
  hooks_.polled(nullptr);
}

void mainWindow::doLogin() {
  std::string account(trimUnicodeSpace(user_.text()));
  std::string password = password_.text();
  if (account.empty() || password.empty()) {
    wingui::messageBox(&window_, texts::kAppTitle, texts::kFillAccount, wingui::MessageIcon::Warning);
    (account.empty() ? user_ : password_).setFocus();
    return;
  }
  runAction(texts::kBusyLoggingIn, [this, account, password](const Task& task) -> std::function<void()> {
    Status result = daemonLogin(kDaemonBase, account, password);
    if (!result) {
      return [this, result] {
        wingui::messageBox(&window_, texts::kLoginFailedTitle, result.error().text(), wingui::MessageIcon::Error);
        password_.setFocus();
      };
    }
    // Cleared before the status that hides the login row arrives.
    task.post([this] { password_.setText(""); });
    daemonRefresh(kDaemonBase);
    fetchStatus(task);
    return {};
  });
}

void mainWindow::doAbout() {
  showNotice(&window_, {boxIcon::Information, texts::kAboutTitle, aboutText(loadCred().Server)});
}

}  // namespace tarnel::gui
