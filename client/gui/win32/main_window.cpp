// The main window: its layout, the 3-second status poller and the login row.
#include <thread>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "client/gui/win32/app.h"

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
}  // namespace

app::app()
    : lblStateCaption(texts::kStateCaption, kGrey),
      lblState(texts::kConnecting, kGreen),
      lblPlan(std::string(texts::kPlanPrefix) + texts::kNoValue),
      lblQuota(std::string(texts::kQuotaPrefix) + texts::kNoValue),
      lblMsg("", kGrey),
      lblVer(std::string("v") + appVersion),
      lblUser(texts::kAccountLabel),
      lblPass(texts::kPasswordLabel),
      btnLogin(texts::kLogin, [this] { doLogin(); }),
      btnRegister(texts::kRegister, [this] { doRegister(); }),
      btnRefresh(texts::kRefresh, [] { localRefresh(kLocalBase); }),
      btnNew(texts::kNewTunnel, [this] { doCreate(); }),
      btnEdit(texts::kEditTunnel, [this] { doEdit(); }),
      btnCheck(texts::kSelfCheck, [this] { doCheck(); }),
      btnDelete(texts::kDeleteTunnel, [this] { doDelete(); }),
      btnSettings(texts::kSettings, [this] { doSettings(); }),
      btnSync(texts::kSyncNow,
              [this] {
                localRefresh(kLocalBase);
                refresh();
              }),
      btnUpdate(texts::kCheckUpdate, [this] { checkUpdates(true, &mw); }),
      btnAbout(texts::kAbout, [this] { doAbout(); }),
      btnQuit(texts::kQuit, [this] { requestQuit(); }),
      tableView(tunnelColumns(), model) {
  lblState.setFont({11, true});
  lblMsg.setWordWrap(true);  // error texts can be long
}

Status app::build() {
  using wingui::Layout;
  auto item = [](wingui::LayoutItem& c) { return Layout::item(&c); };
  Layout layout = Layout::vbox({
      Layout::hbox({item(lblStateCaption), item(lblState), Layout::spacer(), item(lblPlan), item(lblQuota)}).spacing(12),
      loginBox.hbox({item(lblUser), item(leUser).grow().maxWidth(240), item(lblPass), item(lePass).grow().maxWidth(180),
                     item(btnLogin).maxWidth(90), item(btnRegister).maxWidth(90), item(btnRefresh).maxWidth(90),
                     Layout::spacer()}),
      item(tableView).grow(),
      Layout::hbox({item(btnNew), item(btnEdit), item(btnCheck), item(btnDelete), item(btnSettings), item(btnSync),
                    Layout::spacer(), item(btnUpdate), item(btnAbout), item(btnQuit), item(lblVer)}),
      item(lblMsg),
  }).spacing(8);
  return mw.create({texts::kWindowTitle, {940, 640}, {780, 520}, 12}, std::move(layout));
}

void app::startPolling() {
  refresh();
  poller_ = std::jthread([this](std::stop_token stop) {
    // Each tick waits for its refresh, so slow answers never pile up ticks.
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
      next += std::chrono::seconds(3);
      std::this_thread::sleep_until(next);
      refresh();
      next = std::max(next, std::chrono::steady_clock::now() - std::chrono::seconds(3));
    }
  });
  // The automatic update check, once per start, a little after the first poll.
  std::thread([this] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    wingui::postToUi([this] { checkUpdates(false, &mw); });
  }).detach();
}

void app::refresh() {
  auto status = localStatus(kLocalBase);
  if (status) {
    wingui::postToUi([this, s = std::move(*status)] { applySnapshot(s); });
  } else {
    wingui::postToUi([this, e = status.error()] { applyFailure(e); });
  }
}

void app::applySnapshot(const snapshot& s) {
  const int current = tableView.currentIndex();
  const std::vector<tunnelState> before = model.rows;
  // The colour first: the text repaints at once, and "运行中" must never flash red.
  lblState.setColor(s.LoggedIn ? kGreen : kRed);
  lblState.setText(s.LoggedIn ? texts::kRunning : texts::kLoggedOut);
  lblPlan.setText(planText(s));
  lblQuota.setText(quotaText(s));
  // After a login the focus would stay on the row that disappears.
  const bool strandFocus = s.LoggedIn && loginBox.containsFocus();
  loginBox.setVisible(!s.LoggedIn);
  if (strandFocus) tableView.setFocus();
  model.setRows(s.Tunnels);
  if (auto row = rowToReselect(before, current, model.rows)) tableView.setCurrentIndex(*row);
  lblMsg.setText(messageText(s));
  mw.relayout();  // the labels' texts changed their widths
}

void app::applyFailure(const Error& e) {
  lblState.setColor(kRed);
  lblState.setText(texts::kAgentDown);
  lblMsg.setText(texts::kLocalFailed + e.text());
  mw.relayout();
}

void app::doLogin() {
  std::string account(trimUnicodeSpace(leUser.text()));
  std::string password = lePass.text();
  if (account.empty() || password.empty()) {
    wingui::messageBox(&mw, texts::kAppTitle, texts::kFillAccount, wingui::MessageIcon::Warning);
    return;
  }
  std::thread([this, account, password] {
    Status result = localLogin(kLocalBase, account, password);
    wingui::postToUi([this, result] {
      if (!result) {
        wingui::messageBox(&mw, texts::kLoginFailedTitle, result.error().text(), wingui::MessageIcon::Error);
        return;
      }
      lePass.setText("");
      localRefresh(kLocalBase);
      refresh();
    });
  }).detach();
}

}  // namespace tarnel::gui
