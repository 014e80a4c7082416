// The real tarnel-gui.exe under Wine, with its daemon and engine beside it and the
// control-plane stand-in behind them, driven through its windows like a user.
// Runs through scripts/wine-alone: a display, prefix and network of its own, where it may
// take the daemon's fixed port.
#include <filesystem>

#include "base/strings.h"
#include "client/agent/texts.h"
#include "client/gui/texts.h"
#include "platform/files.h"
#include "platform/log.h"
#include "standins/controlplane/texts.h"
#include "platform/process.h"
#include "tests/gui/desktop_test.h"

namespace tarnel::guitest {
namespace {

class DesktopClient : public DesktopTest {
 protected:
  void SetUp() override {
    prepare(kDemoSeed);
    // The engine's port check answers for the stand-in's relay, which does not run here.
    checkAnswers(R"({"port_open":true})");
  }

  // Puts the account's tunnels on the control plane in this order (a JSON array).
  void setTunnels(const std::string& tunnels) {
    admin("PUT", "/_admin/tunnels", R"({"account":"demo@tarnel.local","tunnels":)" + tunnels + "}");
  }
};

TEST_F(DesktopClient, StartsTheDaemonLogsInFollowsItAndQuits) {
  ASSERT_EQ(processCount("tarneld.exe"), 0);
  // The daemon's log of earlier runs, a few bytes short of full: the daemon's first
  // lines move it aside, since the daemon rotates its own log.
  const std::string earlier(platform::kLogRotateAt - 10, 'x');
  ASSERT_TRUE(platform::createDirectories(dir_ + "\\local\\Tarnel", 0755).ok());
  ASSERT_TRUE(platform::writeFile(dir_ + "\\local\\Tarnel\\tarneld.log", earlier, 0644).ok());
  startGui();
  EXPECT_EQ(processCount("tarneld.exe"), 1);
  EXPECT_NE(log().find(gui::texts::kLogPrefix + formatHead(gui::texts::kLogDaemonStarted)), std::string::npos) << log();
  EXPECT_NE(log().find("tarneld.exe pid="), std::string::npos) << log();
  EXPECT_EQ(log("tarneld.log.1"), earlier);
  EXPECT_TRUE(waitUntil([&] { return log("tarneld.log").find("[tarnel-client] ") != std::string::npos; }))
      << log("tarneld.log");
  // The window exists (hidden) a moment before the tray is set up.
  const std::string trayReady = gui::texts::kLogPrefix + std::string(gui::texts::kLogTrayReady);
  EXPECT_TRUE(waitUntil([&] { return log().find(trayReady) != std::string::npos; })) << log();
  // Both icons load from its own resources (a failure would be logged), with no file in
  // between. Their sizes are the toolkit test's: Wine answers WM_GETICON from another
  // process with null.
  for (const char* failure : {gui::texts::kLogWindowIconLoad, gui::texts::kLogWindowIconSet, gui::texts::kLogTrayCreate,
                              gui::texts::kLogTrayIconLoad, gui::texts::kLogTrayIconSet}) {
    EXPECT_EQ(log().find(formatHead(failure)), std::string::npos) << log();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "\\tmp")) << "the program left files in its temporary folder";
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));
  shots("logged-out");

  auto edits = children(window_, "Edit");
  ASSERT_EQ(edits.size(), 2u);
  HWND user = edits[0], password = edits[1];
  EXPECT_TRUE(GetWindowLongW(password, GWL_STYLE) & ES_PASSWORD);
  HWND login = childWithText(window_, gui::texts::kLogin);
  ASSERT_NE(login, nullptr);

  // Blanks are no account: nothing is sent.
  setText(user, "   ");
  setText(password, "x");
  click(login);
  answerBox("Tarnel", gui::texts::kFillAccount, IDOK);

  setText(user, " demo@tarnel.local ");
  setText(password, "wrong-password");
  click(login);
  answerBox(gui::texts::kLoginFailedTitle, controlplane::texts::kInvalidCredentials, IDOK);
  EXPECT_EQ(textOf(user), " demo@tarnel.local ");

  // As a user does it: the focus goes to the fields and the button clicked.
  setText(user, "\u3000demo@tarnel.local\u3000");  // ideographic spaces from a Chinese input method
  clickWithMouse(password);
  setText(password, "demo-password-1");
  clickWithMouse(login);
  ASSERT_TRUE(showsState(gui::texts::kRunning)) << log();
  EXPECT_EQ(textOf(password), "");
  EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(user); })) << "the login row stays";
  EXPECT_TRUE(showsState(gui::texts::kPlanPrefix + std::string("演示版") + strprintf(gui::texts::kExpiryFormat, "2027-12-31")));

  HWND table = children(window_, "SysListView32").at(0);
  EXPECT_TRUE(waitUntil([&] { return focusOf(window_) == table; })) << "the focus stays on the hidden login row";
  ASSERT_TRUE(waitUntil([&] { return rowCount(table) == 2 && cell(table, 0, 5) == gui::texts::kRunning; }, 40s))
      << rowCount(table) << " " << cell(table, 0, 5);
  // Connections and traffic (columns 6 and 7) are the engine's: the scripted daemon shows them.
  const char* web[] = {"demo-web", "TCP", "20001", "127.0.0.1:8080", "127.0.0.1:20001", gui::texts::kRunning};
  for (int column = 0; column < 6; ++column) EXPECT_EQ(cell(table, 0, column), web[column]) << column;
  EXPECT_EQ(cell(table, 0, 8), "");
  EXPECT_EQ(cell(table, 1, 1), "HTTP");
  EXPECT_EQ(cell(table, 1, 4), "http://demo.example.com:20002");
  EXPECT_EQ(cell(table, 1, 8), "demo.example.com");

  // The selection follows its tunnel when a new one comes in ahead of it.
  selectRow(table, 1);
  setTunnels(R"([{"id":3,"name":"demo-new","proto":"tcp","node_id":1,"local_addr":"127.0.0.1:8082"},
    {"id":1,"name":"demo-web","proto":"tcp","node_id":1,"local_addr":"127.0.0.1:8080","public_port":20001},
    {"id":2,"name":"demo-site","proto":"http","node_id":1,"local_addr":"127.0.0.1:8081","public_port":20002,
     "domain":"demo.example.com"}])");
  click(childWithText(window_, gui::texts::kSyncNow));
  ASSERT_TRUE(waitUntil([&] { return rowCount(table) == 3; }, 40s)) << rowCount(table);
  EXPECT_EQ(cell(table, 0, 0), "demo-new");
  EXPECT_EQ(selectedRow(table), 2);
  EXPECT_EQ(cell(table, selectedRow(table), 0), "demo-site");
  shots("logged-in");

  // A tunnel whose public port does not answer.
  checkAnswers(R"({"port_open":false,"port_error":"连接被拒绝"})");
  click(childWithText(window_, gui::texts::kSyncNow));
  const std::string portClosed = gui::texts::kFailedPrefix + std::string(agent::texts::kPortNotListening) + "连接被拒绝";
  EXPECT_TRUE(waitUntil([&] { return cell(table, 0, 5) == portClosed; }, 40s))
      << cell(table, 0, 5);
  shots("failed-tunnel");

  // The daemon goes away and comes back.
  platform::killByImageName("tarneld.exe");
  ASSERT_TRUE(showsState(gui::texts::kDaemonDown));
  EXPECT_TRUE(waitUntil([&] { return childWithText(window_, gui::texts::kDaemonStatusFailed, true) != nullptr; }));
  EXPECT_EQ(rowCount(table), 3);
  shots("daemon-down");
  startDaemonIn(dir_);
  ASSERT_TRUE(showsState(gui::texts::kRunning));

  // Closing hides the window in the tray; the program and the daemon go on.
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window_); }));
  shots("closed-to-tray");
  EXPECT_TRUE(platform::processAlive(gui_->pid()));
  ShowWindow(window_, SW_SHOW);
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window_); }));

  // 退出: No changes nothing, Yes ends the daemon and the engine and the program.
  click(childWithText(window_, gui::texts::kQuit));
  answerBox(gui::texts::kQuitTitle, gui::texts::kQuitQuestion, IDNO);
  EXPECT_TRUE(platform::processAlive(gui_->pid()));
  EXPECT_EQ(processCount("tarneld.exe"), 1);
  click(childWithText(window_, gui::texts::kQuit));
  answerBox(gui::texts::kQuitTitle, gui::texts::kQuitQuestion, IDYES);
  auto code = gui_->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(processCount("tarneld.exe"), 0);
  EXPECT_EQ(processCount("gost.exe"), 0);
  gui_.reset();
}

}  // namespace
}  // namespace tarnel::guitest
