// The real tarnel-gui.exe stays responsive while its requests wait: the window keeps
// answering messages, shows that it works, refuses a second click and quits at once;
// and the table keeps its selection by tunnel and works from the keyboard and the mouse.
#include <filesystem>
#include <iostream>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/gui/desktop_test.h"

namespace tarnel::guitest {
namespace {

class DesktopBusy : public DesktopTest {
 protected:
  void SetUp() override { prepare(kDemoSeed); }

  // Logged in, "新建隧道" clicked while the control plane holds the node list back for
  // `delay`; the button, disabled meanwhile.
  HWND createWithSlowNodes(std::chrono::milliseconds delay) {
    startGui();
    logIn();
    admin("POST", "/_admin/fault",
          R"({"path":"/api/v1/nodes","times":1,"delay_ms":)" + std::to_string(delay.count()) + "}");
    HWND create = childWithText(window_, gui::texts::kNewTunnel);
    clickWithMouse(create);
    EXPECT_TRUE(waitUntil([&] { return !IsWindowEnabled(create); }, 2s));
    return create;
  }

  HWND table() { return children(window_, "SysListView32").at(0); }

  // For `duration`: the window answers every message within 200 ms; runs `meanwhile`
  // once, early on. The number of times it did not answer.
  int freezesOver(std::chrono::milliseconds duration, const std::function<void()>& meanwhile = {}) {
    int frozen = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    bool ran = false;
    while (std::chrono::steady_clock::now() < end) {
      if (!answers(window_)) ++frozen;
      if (!ran && meanwhile) meanwhile();
      ran = true;
      Sleep(50);
    }
    return frozen;
  }

  // Answers the quit question and measures from the main window's end (the message
  // loop's) until the process is gone; its exit code. Under Wine without a window
  // manager each window that disappears costs about 2 s before that (winex11 waits
  // for the withdrawn state), which says nothing about the program.
  int quitMeasured(std::chrono::milliseconds& took) {
    click(childWithText(window_, gui::texts::kQuit));
    HWND box = waitWindow(gui::texts::kQuitTitle, "#32770");
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    while (IsWindow(window_)) Sleep(5);
    const auto closed = std::chrono::steady_clock::now();
    while (platform::processAlive(gui_->pid()) && std::chrono::steady_clock::now() - closed < 10s) Sleep(5);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
    auto code = gui_->wait();
    gui_.reset();
    return code ? *code : -1;
  }
};

TEST_F(DesktopBusy, LoadingTheNodesFreezesNothingAndASecondClickSendsNothing) {
  HWND create = createWithSlowNodes(5s);
  EXPECT_NE(childWithText(window_, gui::texts::kBusyLoadingNodes), nullptr);
  shots("busy-window");
  // A click on the disabled button, and the click message itself, as a second user click.
  int frozen = freezesOver(3s, [&] {
    clickWithMouse(create);
    click(create);
  });
  EXPECT_EQ(frozen, 0);
  HWND dialog = waitWindow(gui::texts::kNewTunnelTitle, "TarnelWindow");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(requests("/api/v1/nodes").size(), 1u);
  EXPECT_EQ(focusOf(dialog), children(dialog, "ComboBox").at(0)) << "the first field has the focus";
  click(childWithText(dialog, gui::texts::kCancel));
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(dialog) && IsWindowEnabled(create); }));
  EXPECT_EQ(childWithText(window_, gui::texts::kBusyLoadingNodes), nullptr);
  Sleep(1000);
  EXPECT_EQ(topWindow(DWORD(gui_->pid()), "TarnelWindow", gui::texts::kNewTunnelTitle), nullptr) << "the second click opened nothing";
}

TEST_F(DesktopBusy, QuittingWhileARequestWaitsEndsAtOnce) {
  createWithSlowNodes(20s);
  std::chrono::milliseconds took{};
  EXPECT_EQ(quitMeasured(took), 0);
  EXPECT_LT(took.count(), 1000) << log();
  std::cout << "quit with a request in flight: ended " << took.count() << " ms after its window\n";
}

// The settings' save restarts the daemon; here the one it starts never answers, and the
// test starts a real one a few seconds later.
TEST_F(DesktopBusy, SavingTheSettingsWaitsForASlowDaemonWithoutFreezing) {
  const auto buildDir =
      std::filesystem::path(platform::executablePath()).parent_path().parent_path().parent_path();
  const std::string real = dir_ + "\\real";
  ASSERT_TRUE(platform::createDirectories(real, 0755).ok());
  for (const char* name : {"tarneld.exe", "gost.exe"}) {
    std::filesystem::copy_file(dir_ + "\\" + name, real + "\\" + name);
  }
  std::filesystem::copy_file(buildDir / "platform" / "platform_test_child.exe", dir_ + "\\tarneld.exe",
                             std::filesystem::copy_options::overwrite_existing);
  startDaemonIn(real);
  auto http = platform::newHttpClient({1s});
  ASSERT_TRUE(waitUntil([&] {
    auto answer = http->send({"GET", "http://127.0.0.1:18090/api/status", {}, ""});
    return answer && answer->status == 200;
  }));
  startGui();
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));

  HWND settings = childWithText(window_, gui::texts::kSettings);
  click(settings);
  HWND dialog = waitWindow(gui::texts::kSettingsTitle, "TarnelWindow");
  ASSERT_NE(dialog, nullptr);
  click(childWithText(dialog, gui::texts::kSave));
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));
  ASSERT_TRUE(waitUntil([&] { return !IsWindowEnabled(settings); }, 2s));
  EXPECT_NE(childWithText(window_, gui::texts::kBusyRestarting), nullptr);
  int frozen = freezesOver(3s, [&] { click(settings); });
  EXPECT_EQ(frozen, 0);
  EXPECT_EQ(topWindow(DWORD(gui_->pid()), "TarnelWindow", gui::texts::kSettingsTitle), nullptr) << "the second click opened nothing";

  startDaemonIn(real);
  answerBox("Tarnel", gui::texts::kSwitchedTo + cp_->baseUrl(), IDOK);
  EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(settings); }));
}

TEST_F(DesktopBusy, TheSelectionFollowsItsTunnelAndWorksFromKeyboardAndMouse) {
  startGui();
  logIn();
  HWND rows = table();
  ASSERT_TRUE(waitUntil([&] { return rowCount(rows) == 2; }, 40s));
  HWND edit = childWithText(window_, gui::texts::kEditTunnel), remove = childWithText(window_, gui::texts::kDeleteTunnel),
       check = childWithText(window_, gui::texts::kSelfCheck);
  EXPECT_FALSE(IsWindowEnabled(edit) || IsWindowEnabled(remove) || IsWindowEnabled(check)) << "nothing selected";

  // A double-click edits its row, with the focus in the dialog's first field.
  doubleClickRow(rows, 0);
  const std::string editTitle = gui::texts::kEditTitle + std::string("demo-web");
  HWND dialog = waitWindow(editTitle, "TarnelWindow");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowEnabled(edit) && IsWindowEnabled(remove) && IsWindowEnabled(check));
  EXPECT_EQ(focusOf(dialog), children(dialog, "Edit").at(0));
  // A refused field gets the focus back after the warning.
  setText(children(dialog, "Edit").at(0), " ");
  click(childWithText(dialog, gui::texts::kSave));
  answerBox("Tarnel", gui::texts::kNeedTarget, IDOK);
  EXPECT_TRUE(waitUntil([&] { return focusOf(dialog) == children(dialog, "Edit").at(0); }));
  click(childWithText(dialog, gui::texts::kCancel));
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));

  // With the focus on the table (a click on the row), Enter edits and Delete asks the
  // delete question.
  clickRow(rows, 0);
  ASSERT_TRUE(waitUntil([&] { return focusOf(window_) == rows; }));
  pressKey(rows, VK_RETURN);
  dialog = waitWindow(editTitle, "TarnelWindow");
  ASSERT_NE(dialog, nullptr);
  click(childWithText(dialog, gui::texts::kCancel));
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));
  clickRow(rows, 0);
  ASSERT_TRUE(waitUntil([&] { return focusOf(window_) == rows; }));
  pressKey(rows, VK_DELETE);
  answerBox(gui::texts::kDeleteTitle, strprintf(gui::texts::kDeleteQuestion, "demo-web", std::stoi(cell(rows, 0, 2))), IDNO);

  // The context menu of the web tunnel, from the keyboard: the fourth item copies its address.
  selectRow(rows, 1);
  PostMessageW(rows, WM_CONTEXTMENU, WPARAM(rows), MAKELPARAM(-1, -1));
  HWND menu = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (menu = popupMenuOf(DWORD(gui_->pid()))) != nullptr; }));
  shots("context-menu");
  for (int i = 0; i < 4; ++i) pressKey(menu, VK_DOWN);
  pressKey(menu, VK_RETURN);
  EXPECT_TRUE(waitUntil([&] { return clipboardText() == "http://demo.example.com:20002"; })) << clipboardText();

  // Its tunnel deleted elsewhere: the selection goes with it, not to the one that takes its row.
  selectRow(rows, 0);
  admin("PUT", "/_admin/tunnels",
        R"({"account":"demo@tarnel.local","tunnels":[{"id":2,"name":"demo-site","proto":"http","node_id":1,
            "local_addr":"127.0.0.1:8081","public_port":20002,"domain":"demo.example.com"}]})");
  click(childWithText(window_, gui::texts::kSyncNow));
  ASSERT_TRUE(waitUntil([&] { return rowCount(rows) == 1; }, 40s));
  EXPECT_EQ(selectedRow(rows), -1);
  EXPECT_TRUE(waitUntil([&] { return !IsWindowEnabled(remove); }));
}

// A long failure fills the registration dialog's status label in full.
TEST_F(DesktopBusy, ALongRegistrationFailureIsShownWhole) {
  admin("POST", "/_admin/fault",
        R"({"path":"/api/v1/auth/send-code","status":503,"body":"{\"error\":{\"message\":\"邮件服务暂时不可用：上游服务器拒绝了这次投递请求，请稍后再试；如果问题持续存在，请联系客服并附上本次请求的时间与邮箱地址，以便我们尽快排查处理。我们已经记录了这次失败，工程师会在收到报告后第一时间检查邮件网关与上游服务商之间的连接状态。\"}}"})");
  startGui();
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));
  click(childWithText(window_, gui::texts::kRegister));
  HWND reg = waitWindow(gui::texts::kRegisterTitle, "TarnelWindow");
  ASSERT_NE(reg, nullptr);
  setText(children(reg, "Edit").at(0), "new@example.com");
  click(childWithText(reg, gui::texts::kSendCode));
  HWND status = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (status = childWithText(reg, gui::texts::kSendFailed, true)) != nullptr; }));
  HWND caption = childWithText(reg, gui::texts::kAccountCaption);
  ASSERT_NE(caption, nullptr);
  RECT line, drawn;
  GetWindowRect(caption, &line);
  // The control plane's whole message reaches the label, which grows to three lines or more.
  EXPECT_TRUE(waitUntil([&] {
    GetWindowRect(status, &drawn);
    return drawn.bottom - drawn.top >= 3 * (line.bottom - line.top);
  })) << drawn.bottom - drawn.top << " px for a line of " << line.bottom - line.top;
  RECT cancel;
  GetWindowRect(childWithText(reg, gui::texts::kCancel), &cancel);
  EXPECT_LE(drawn.bottom, cancel.top) << "the buttons stay below the whole text";
  shots("register-three-lines");
}

}  // namespace
}  // namespace tarnel::guitest
