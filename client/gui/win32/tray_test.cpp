// The tray icon as the status poll drives it, run under Wine: a scripted sequence of the
// daemon's records goes through the main window, and what the icon hands the shell (its
// tooltip, its balloons) is read back from the toolkit's record of it, since Wine shows
// no balloons.
#include <windows.h>

#include <gtest/gtest.h>

#include "client/gui/texts.h"
#include "client/gui/win32/main_window.h"
#include "client/gui/win32/tray.h"
#include "client/state/state.h"
#include "platform/env.h"
#include "platform/test_helpers.h"
#include "platform/win_text.h"
#include "wingui/win32/internal.h"

namespace tarnel::gui {
namespace {

snapshot account(const std::string& states) {
  snapshot s;
  s.LoggedIn = true;
  for (std::size_t i = 0; i < states.size(); ++i) {
    tunnelState t;
    t.ID = std::int64_t(i + 1);
    t.Name = i == 0 ? "web" : "ssh-" + std::to_string(i);
    t.Proto = "tcp";
    t.Status = states[i] == 'r' ? "running" : "failed";
    if (states[i] != 'r') t.Error = "本地目标 127.0.0.1:8080 连不上";
    s.Tunnels.push_back(t);
  }
  s.TodayBytes = std::int64_t(1288490189);
  return s;
}

class TrayStatus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wingui::initialize(); }

  void SetUp() override {
    saved_ = platform::getEnv("APPDATA").value_or("");
    platform::setEnv("APPDATA", appdata_.path());
    ASSERT_TRUE(main_.create().ok());
    tray_.setUp(main_.window());
    ASSERT_NE(tray_.icon(), nullptr);
  }
  void TearDown() override {
    main_.window().close();
    platform::setEnv("APPDATA", saved_);
  }

  const wingui::NotifyIconRecord& sent() { return tray_.icon()->sent(); }
  std::string tip() { return platform::narrow(sent().last.szTip); }
  // The window in front of the user, or closed to the tray.
  void inFront(bool front) {
    if (front) {
      main_.window().show();
      main_.window().activate();
    } else {
      main_.window().hide();
    }
    ASSERT_EQ(main_.window().isInFront(), front);
  }

  platform::testing::TempDir appdata_{"tray-status"};
  std::string saved_;
  wingui::TaskRunner tasks_;
  trayIcon tray_{[] {}, [] {}};
  // Wired as the program wires them.
  mainWindow main_{tasks_,
                   {[] {}, [] {}, [](wingui::Window*) {}, [this](const snapshot* s) { tray_.showStatus(s); },
                    [this] { tray_.expectLogout(); }}};
};

TEST_F(TrayStatus, TheTooltipFollowsThePolls) {
  EXPECT_EQ(tip(), texts::kTrayName);
  main_.applySnapshot(account("rrf"));
  EXPECT_EQ(tip(), "Tarnel 岚渡 · 2/3 条隧道运行中 · 今日 1.2 GB");
  main_.applyFailure(Error("connection refused"));
  EXPECT_EQ(tip(), "Tarnel 岚渡 · 后台未运行");
  main_.applySnapshot(snapshot{});
  EXPECT_EQ(tip(), "Tarnel 岚渡 · 未登录");
}

TEST_F(TrayStatus, BalloonsTellWhatChangedOnlyWhileTheWindowIsAway) {
  inFront(true);
  main_.applySnapshot(account("rrr"));
  main_.applySnapshot(account("frr"));  // the user sees it in the table
  EXPECT_EQ(sent().balloons, 0);

  inFront(false);
  main_.applySnapshot(account("rrr"));  // not told of the failure: no recovery either
  EXPECT_EQ(sent().balloons, 0);
  main_.applySnapshot(account("frr"));
  ASSERT_EQ(sent().balloons, 1);
  const NOTIFYICONDATAW& b = sent().lastBalloon;
  EXPECT_TRUE(b.uFlags & NIF_INFO);
  EXPECT_EQ(b.dwInfoFlags, DWORD(NIIF_ERROR));
  EXPECT_EQ(platform::narrow(b.szInfoTitle), texts::kNotifyFailedTitle);
  EXPECT_EQ(platform::narrow(b.szInfo), "隧道「web」运行失败：本地目标 127.0.0.1:8080 连不上");

  // Two more in one poll: one balloon for both.
  main_.applySnapshot(account("fff"));
  ASSERT_EQ(sent().balloons, 2);
  EXPECT_EQ(platform::narrow(sent().lastBalloon.szInfo), "「ssh-1」、「ssh-2」共 2 条隧道运行失败");

  // The daemon gone and back is no news; its tunnels' state then is the new start.
  main_.applyFailure(Error("connection refused"));
  main_.applySnapshot(account("fff"));
  EXPECT_EQ(sent().balloons, 2);
  main_.applySnapshot(account("rff"));
  EXPECT_EQ(sent().balloons, 2) << "the failure before the outage was not told again";

  main_.applySnapshot(account("frr"));
  ASSERT_EQ(sent().balloons, 3);
  main_.applySnapshot(account("rrr"));
  ASSERT_EQ(sent().balloons, 4);
  EXPECT_EQ(platform::narrow(sent().lastBalloon.szInfoTitle), texts::kNotifyRecoveredTitle);
  EXPECT_EQ(sent().lastBalloon.dwInfoFlags, DWORD(NIIF_INFO));
}

TEST_F(TrayStatus, TheSettingSilencesThemAndASwitchOfServiceIsNoLogout) {
  inFront(false);
  main_.applySnapshot(account("r"));
  ASSERT_TRUE(state::saveClientConfig("https://svc.example", false).ok());
  main_.applySnapshot(account("f"));
  EXPECT_EQ(sent().balloons, 0);
  ASSERT_TRUE(state::saveClientConfig("https://svc.example", true).ok());

  main_.applySnapshot(account("r"));
  main_.loggingOut();
  main_.applySnapshot(snapshot{});
  EXPECT_EQ(sent().balloons, 0);
  main_.applySnapshot(account("r"));
  main_.applySnapshot(snapshot{});  // the service ended it
  ASSERT_EQ(sent().balloons, 1);
  EXPECT_EQ(platform::narrow(sent().lastBalloon.szInfoTitle), texts::kNotifyLoggedOutTitle);
  EXPECT_EQ(sent().lastBalloon.dwInfoFlags, DWORD(NIIF_WARNING));
}

}  // namespace
}  // namespace tarnel::gui
