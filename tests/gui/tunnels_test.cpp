// Tunnel management and registration from the real tarnel-gui.exe under Wine: the
// daemon, its engine, the relay and two echo services carry real traffic while the
// test registers an account and creates, edits, checks and deletes a tunnel through
// the dialogs, as a user would.
#include <iostream>
#include <regex>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "platform/net.h"
#include "standins/echo/echo.h"
#include "standins/relay/relay.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/gui/desktop_test.h"

namespace tarnel::guitest {
namespace {

int portOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

bool open(const std::string& address) { return platform::tcpProbe(address, 2s).ok(); }

// Bytes sent to `address` come back unchanged.
::testing::AssertionResult echoes(const std::string& address) {
  const std::string payload = echo::randomPayload(64 << 10);
  auto back = echo::tcpExchange(address, payload, 10s);
  if (!back) return ::testing::AssertionFailure() << back.error().text();
  if (*back != payload) return ::testing::AssertionFailure() << back->size() << " bytes back, not the same";
  return ::testing::AssertionSuccess();
}

class DesktopTunnels : public DesktopTest {
 protected:
  void SetUp() override {
    for (auto* echo : {&first_, &second_}) {
      auto started = echo::EchoService::start();
      ASSERT_TRUE(started.ok()) << started.error().text();
      *echo = std::move(*started);
    }
    auto relay = relay::Relay::start({});
    ASSERT_TRUE(relay.ok()) << relay.error().text();
    relay_ = std::move(*relay);
    // New tunnels take the lowest port of the node's range: one that is free now.
    publicPort_ = portOf(e2e::freeAddress());
    jsonx::Json seed = {
        {"nodes",
         {{{"id", 1}, {"name", "本机节点"}, {"host", "127.0.0.1"}, {"relay_addr", "127.0.0.1:1"},
           {"ports", {{"min", publicPort_}, {"max", publicPort_ + 20}}}},
          {{"id", 2}, {"name", "维护中节点"}, {"host", "10.0.0.2"}, {"relay_addr", "127.0.0.1:1"},
           {"status", "offline"}}}},
        {"accounts",
         {{{"account", "demo@tarnel.local"}, {"password", "demo-password-1"}, {"quota", {{"name", "q-demo"}}}}}},
        {"new_accounts", {{"plan", "免费版"}, {"quota", {{"name", "q-free"}, {"limit", "100GB"}}}}}};
    prepare(seed.dump(), relay_->address());
  }

  HWND table() { return children(window_, "SysListView32").at(0); }

  // Clicks a button of the main window and waits for the dialog it opens.
  HWND openDialog(const std::string& button, const std::string& title) {
    click(childWithText(window_, button));
    return waitWindow(title);
  }

  // The dialog with this title, its line edits in layout order.
  std::vector<HWND> edits(HWND dialog) { return children(dialog, "Edit"); }

  std::unique_ptr<echo::EchoService> first_, second_;
  std::unique_ptr<relay::Relay> relay_;
  int publicPort_ = 0;
};

TEST_F(DesktopTunnels, RegisterCreateEditCheckAndDelete) {
  startGui();
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));

  // Registration with an e-mail code; the dialog logs the new account in through the daemon.
  HWND reg = openDialog(gui::texts::kRegister, gui::texts::kRegisterTitle);
  ASSERT_NE(reg, nullptr);
  auto fields = edits(reg);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_TRUE(GetWindowLongW(fields[1], GWL_STYLE) & ES_PASSWORD);
  setText(fields[0], " new@example.com ");
  HWND send = childWithText(reg, gui::texts::kSendCode);
  click(send);
  EXPECT_TRUE(waitUntil([&] { return childWithText(reg, gui::texts::kCodeSent) != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return textOf(send).starts_with(formatHead(gui::texts::kResendIn)); })) << textOf(send);
  EXPECT_FALSE(IsWindowEnabled(send));
  shots("register-dialog");
  jsonx::Json codes = admin("GET", "/_admin/codes")["codes"];
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0]["email"], "new@example.com");
  setText(fields[1], "new-password-1");
  setText(fields[2], codes[0]["code"].get<std::string>());
  click(childWithText(reg, gui::texts::kRegisterAndLogin));
  answerBox("Tarnel", gui::texts::kRegistered, IDOK);
  EXPECT_FALSE(IsWindow(reg));
  ASSERT_TRUE(showsState(gui::texts::kRunning)) << log();
  EXPECT_NE(requests("/api/v1/auth/login").back()["body"].get<std::string>().find("new@example.com"), std::string::npos);

  // A TCP tunnel to the first echo service: running within seconds, not at the next 30-second sync.
  HWND create = openDialog(gui::texts::kNewTunnel, gui::texts::kNewTunnelTitle);
  ASSERT_NE(create, nullptr);
  auto combos = children(create, "ComboBox");
  ASSERT_EQ(combos.size(), 2u);
  EXPECT_EQ(SendMessageW(combos[1], CB_GETCOUNT, 0, 0), 1) << "only the online node is offered";
  EXPECT_NE(childWithText(create, gui::texts::kNewTunnelHelp), nullptr) << "the help text is one label of three lines";
  EXPECT_EQ(textOf(edits(create).at(0)), gui::texts::kDefaultTarget);
  shots("new-tunnel-dialog");
  setText(edits(create).at(0), first_->tcpAddress());
  auto clicked = std::chrono::steady_clock::now();
  click(childWithText(create, gui::texts::kCreate));
  const std::string publicAddr = "127.0.0.1:" + std::to_string(publicPort_);
  // Running in the table within seconds of the click, measured without answering the success box.
  HWND rows = table();
  ASSERT_TRUE(waitUntil([&] { return rowCount(rows) == 1 && cell(rows, 0, 5) == gui::texts::kRunning; }, 10s))
      << rowCount(rows) << " " << (rowCount(rows) ? cell(rows, 0, 5) : "");
  auto running = std::chrono::steady_clock::now();
  answerBox(gui::texts::kCreatedTitle, gui::texts::kCreatedText + publicAddr, IDOK);
  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::cout << "created tunnel: running in the table " << ms(running - clicked) << " ms after the click\n";
  EXPECT_TRUE(echoes(publicAddr));
  const std::string name = cell(rows, 0, 0);

  // Its target moves to the second echo service; the first one stops, traffic still comes back.
  selectRow(rows, 0);
  HWND edit = openDialog(gui::texts::kEditTunnel, gui::texts::kEditTitle + name);
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(childWithText(edit, strprintf(gui::texts::kEditCaption, "TCP", publicPort_)), nullptr);
  EXPECT_EQ(textOf(edits(edit).at(0)), first_->tcpAddress());
  shots("edit-tunnel-dialog");
  setText(edits(edit).at(0), second_->tcpAddress());
  click(childWithText(edit, gui::texts::kSave));
  answerBox(gui::texts::kSavedTitle, gui::texts::kSavedText + std::string(gui::texts::kSavedAddress) + publicAddr, IDOK);
  ASSERT_TRUE(waitUntil([&] { return cell(rows, 0, 3) == second_->tcpAddress() && cell(rows, 0, 5) == gui::texts::kRunning; }));
  first_.reset();  // closes its listening socket too
  EXPECT_TRUE(waitUntil([&] { return bool(echoes(publicAddr)); })) << echoes(publicAddr).message();

  // Self-check: both views reachable, then the target gone.
  selectRow(rows, 0);
  click(childWithText(window_, gui::texts::kSelfCheck));
  std::string report = answerBox(
      gui::texts::kCheckTitle,
      strprintf(gui::texts::kReportLocalOk, second_->tcpAddress().c_str()) +
          strprintf(gui::texts::kReportRelayOk, relay_->address().c_str()),
      IDOK);
  // The latency is measured: the row with any number of milliseconds.
  const std::string listening = strprintf(gui::texts::kReportPort, gui::texts::kReportListening);
  const std::size_t latency = listening.find("%lld");
  EXPECT_TRUE(std::regex_search(report, std::regex(listening.substr(0, latency) + "\\d+" + listening.substr(latency + 4))))
      << report;
  const std::string secondAddr = second_->tcpAddress();
  second_.reset();
  click(childWithText(window_, gui::texts::kSelfCheck));
  // The reason is the system's socket error: the row up to it.
  std::string unreachable = strprintf(gui::texts::kReportLocalDown, secondAddr.c_str(), "");
  unreachable.resize(unreachable.rfind('\n'));
  report = answerBox(gui::texts::kCheckTitle, unreachable, IDOK);
  shots("self-check-unreachable");

  // Delete: No keeps it, Yes closes the public port and the row leaves the table.
  click(childWithText(window_, gui::texts::kDeleteTunnel));
  const std::string deleteQuestion = strprintf(gui::texts::kDeleteQuestion, name.c_str(), publicPort_);
  answerBox(gui::texts::kDeleteTitle, deleteQuestion, IDNO);
  auto deletes = [&] {
    int n = 0;
    for (const auto& r : requests("/api/v1/tunnels/*")) n += r["method"] == "DELETE";
    return n;
  };
  EXPECT_EQ(deletes(), 0) << "No sends nothing";
  click(childWithText(window_, gui::texts::kDeleteTunnel));
  answerBox(gui::texts::kDeleteTitle, deleteQuestion, IDYES);
  EXPECT_TRUE(waitUntil([&] { return !open(publicAddr); }));
  EXPECT_TRUE(waitUntil([&] { return rowCount(rows) == 0; }));
}

TEST_F(DesktopTunnels, BadInputLosesNothingAndRefusalsShowTheirText) {
  startGui();
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));

  // Registration: a phone number needs no code; a register answer without a token is a failure.
  HWND reg = openDialog(gui::texts::kRegister, gui::texts::kRegisterTitle);
  ASSERT_NE(reg, nullptr);
  setText(edits(reg).at(0), "13800000000");
  click(childWithText(reg, gui::texts::kSendCode));
  answerBox("Tarnel", gui::texts::kCodeOnlyForEmail, IDOK);
  EXPECT_EQ(requests("/api/v1/auth/send-code").size(), 0u);
  setText(edits(reg).at(1), "password-1");
  admin("POST", "/_admin/fault", R"({"path":"/api/v1/auth/register","status":200,"body":"{}","times":1})");
  click(childWithText(reg, gui::texts::kRegisterAndLogin));
  EXPECT_TRUE(waitUntil([&] { return childWithText(reg, gui::texts::kRegisterFailed + std::string(gui::texts::kNoTokenReturned)) != nullptr; }));
  shots("register-failed");
  EXPECT_EQ(textOf(edits(reg).at(0)), "13800000000");
  EXPECT_EQ(requests("/api/v1/auth/login").size(), 0u) << "no login without a token";
  EXPECT_TRUE(IsWindowEnabled(childWithText(reg, gui::texts::kRegisterAndLogin)));
  PostMessageW(reg, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(reg); }));

  logIn();
  HWND create = openDialog(gui::texts::kNewTunnel, gui::texts::kNewTunnelTitle);
  ASSERT_NE(create, nullptr);
  // A blank target, then a web tunnel without a domain: warned, the dialog keeps its input.
  setText(edits(create).at(0), " \t ");
  click(childWithText(create, gui::texts::kCreate));
  answerBox("Tarnel", gui::texts::kNeedTarget, IDOK);
  EXPECT_EQ(textOf(edits(create).at(0)), " \t ");
  SendMessageW(children(create, "ComboBox").at(0), CB_SETCURSEL, 2, 0);
  setText(edits(create).at(0), "127.0.0.1:8080");
  click(childWithText(create, gui::texts::kCreate));
  answerBox("Tarnel", gui::texts::kNeedDomain, IDOK);
  ASSERT_TRUE(IsWindow(create));
  EXPECT_EQ(textOf(edits(create).at(0)), "127.0.0.1:8080");
  EXPECT_EQ(requests("/api/v1/tunnels").size(), 0u);

  // Refused by the control plane with a gateway's page: its text and the status.
  admin("POST", "/_admin/fault",
        R"({"path":"/api/v1/tunnels","method":"POST","status":502,"body":"<html><body>502 Bad Gateway</body></html>"})");
  setText(edits(create).at(1), "app.example.com");
  click(childWithText(create, gui::texts::kCreate));
  answerBox(gui::texts::kCreateFailedTitle, "<html><body>502 Bad Gateway</body></html>（HTTP 502）", IDOK);
  EXPECT_FALSE(IsWindow(create));
}

}  // namespace
}  // namespace tarnel::guitest
