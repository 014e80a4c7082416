// The toolkit's Win32 side, run under Wine: windows, dialogs, the queues onto the UI
// thread, the tray icon and the folder picker. The test thread is the UI thread; a
// second thread plays the user where a modal loop has to be answered.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win_text.h"
#include "wingui/win32/internal.h"
#include "wingui/wingui.h"

namespace tarnel::wingui {
namespace {

using namespace std::chrono_literals;

class Toolkit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initialize(); }
};

// Runs `body` inside the message loop (posted callbacks run only there) and ends the
// loop after it.
void runInLoop(std::function<void()> body) {
  static std::function<void()>* pending = nullptr;
  pending = &body;
  SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    (*pending)();
    quitMessageLoop(0);
  });
  runMessageLoop();
}

// A visible top-level window of this process with this title, or, for an empty
// title, any visible system dialog (#32770) of this process; null when none.
HWND windowTitled(const std::string& title) {
  std::pair<std::wstring, HWND> search{platform::widen(title), nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<std::pair<std::wstring, HWND>*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        wchar_t text[256] = {}, className[64] = {};
        GetWindowTextW(hwnd, text, 256);
        GetClassNameW(hwnd, className, 64);
        bool wanted = s->first.empty() ? std::wstring(className) == L"#32770" : s->first == text;
        if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd) || !wanted) return TRUE;
        s->second = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// The user: waits (up to 20 s) for a window titled `title` (see windowTitled) and
// answers it with `command`.
std::jthread answerWhenShown(const std::string& title, WPARAM command) {
  return std::jthread([title, command](std::stop_token stop) {
    for (int i = 0; i < 200 && !stop.stop_requested(); ++i) {
      if (HWND box = windowTitled(title)) {
        PostMessageW(box, WM_COMMAND, command, 0);
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
  });
}

void pressKey(const Control& target, WPARAM key) { PostMessageW(HWND(target.handle()), WM_KEYDOWN, key, 0); }

RECT rectOf(void* hwnd) {
  RECT r{};
  GetWindowRect(HWND(hwnd), &r);
  return r;
}

TEST_F(Toolkit, QueuedCallbacksRunWhileAnEarlierOneShowsAMessageBox) {
  bool boxOpen = false, ranWhileOpen = false;
  // Should the queue stall, this closes the box after a while so the test can fail.
  auto rescue = std::jthread([](std::stop_token stop) {
    for (int i = 0; i < 100 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
    if (HWND box = windowTitled("queue-box")) PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  runInLoop([&] {
    postToUi([&] {
      boxOpen = true;
      messageBox(nullptr, "queue-box", "a modal loop", MessageIcon::Information);
      boxOpen = false;
    });
    postToUi([&] {
      ranWhileOpen = boxOpen;
      if (HWND box = windowTitled("queue-box")) PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // Both ran once this one runs.
    bool done = false;
    postToUi([&] { done = true; });
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  EXPECT_TRUE(ranWhileOpen);
}

TEST_F(Toolkit, PostsToAWindowRunOnlyWhileItExists) {
  Label text("x");
  Window window;
  ASSERT_TRUE(window.create({"post-target"}, Layout::vbox({Layout::item(&text)})).ok());
  WindowPoster poster = window.poster();
  WindowPoster outlived;
  {
    Window shortLived;
    ASSERT_TRUE(shortLived.create({"short-lived"}, Layout::vbox({})).ok());
    outlived = shortLived.poster();
  }
  int ran = 0, dropped = 0;
  runInLoop([&] {
    std::thread([&] { window.post([&] { ++ran; }); }).join();  // from a background task
    bool done = false;
    postToUi([&] {
      // Queued while the window lives, run after it closed: dropped.
      poster.post([&] { ++dropped; });
      window.close();
      poster.post([&] { ++dropped; });
      outlived.post([&] { ++dropped; });
      postToUi([&] { done = true; });
    });
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(window.handle(), nullptr);
}

// A sample dialog: a field, a default and a cancel button.
struct SampleDialog {
  Dialog dialog;
  LineEdit field;
  CheckBox box{"选项"};
  int oks = 0, cancels = 0;
  PushButton ok{"确定", [this] {
                  ++oks;
                  dialog.done(1);
                }};
  PushButton cancel{"取消", [this] {
                      ++cancels;
                      dialog.done(2);
                    }};

  Status create(Window* owner, bool withCancel = true) {
    Status s = dialog.create({"sample", {300, 160}},
                             Layout::vbox({Layout::item(&field), Layout::item(&box),
                                           Layout::hbox({Layout::spacer(), Layout::item(&ok), Layout::item(&cancel)})}),
                             owner);
    dialog.setDefaultButton(&ok);
    dialog.setCancelButton(withCancel ? &cancel : nullptr);
    return s;
  }
};

TEST_F(Toolkit, DialogOpensCentredOverItsOwnerAndHandsTheActivationBack) {
  Label text("owner");
  Window owner;
  ASSERT_TRUE(owner.create({"owner", {600, 400}}, Layout::vbox({Layout::item(&text)})).ok());
  SetWindowPos(HWND(owner.handle()), nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  owner.show();
  SampleDialog d;
  ASSERT_TRUE(d.create(&owner).ok());
  bool ownerDisabled = false, focusOnField = false, ownerEnabledWhileDialogExisted = false;
  RECT at{};
  d.dialog.onDestroyed = [&] { ownerEnabledWhileDialogExisted = IsWindowEnabled(HWND(owner.handle())); };
  int code = -1;
  runInLoop([&] {
    postToUi([&] {
      at = rectOf(d.dialog.handle());
      ownerDisabled = !IsWindowEnabled(HWND(owner.handle()));
      focusOnField = d.field.hasFocus();
      d.dialog.done(7);
    });
    code = d.dialog.exec();
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(focusOnField);
  EXPECT_TRUE(ownerEnabledWhileDialogExisted);
  RECT around = rectOf(owner.handle());
  EXPECT_NEAR((at.left + at.right) / 2, (around.left + around.right) / 2, 1);
  EXPECT_NEAR((at.top + at.bottom) / 2, (around.top + around.bottom) / 2, 1);
}

TEST_F(Toolkit, EnterAndEscapeNeverPressADisabledButton) {
  SampleDialog d;
  ASSERT_TRUE(d.create(nullptr).ok());
  EXPECT_TRUE((GetWindowLongW(HWND(d.ok.handle()), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON);
  d.ok.setEnabled(false);
  d.cancel.setEnabled(false);
  int oksWhileDisabled = -1, cancelsWhileDisabled = -1, code = -1;
  runInLoop([&] {
    postToUi([&] {
      pressKey(d.field, VK_RETURN);
      pressKey(d.field, VK_ESCAPE);
      postToUi([&] {
        oksWhileDisabled = d.oks;
        cancelsWhileDisabled = d.cancels;
        d.ok.setEnabled(true);
        pressKey(d.field, VK_RETURN);
      });
    });
    code = d.dialog.exec();
  });
  EXPECT_EQ(oksWhileDisabled, 0);
  EXPECT_EQ(cancelsWhileDisabled, 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(d.oks, 1);
}

TEST_F(Toolkit, EscapeWithoutACancelButton) {
  // Escape ends a dialog without a cancel button, unless the dialog ignores it.
  for (bool ignored : {false, true}) {
    SampleDialog d;
    ASSERT_TRUE(d.create(nullptr, false).ok());
    d.dialog.setEscapeIgnored(ignored);
    bool openAfterEscape = false;
    int code = -1;
    runInLoop([&] {
      postToUi([&] {
        pressKey(d.field, VK_ESCAPE);
        postToUi([&] {
          openAfterEscape = d.dialog.handle() != nullptr;
          if (openAfterEscape) d.dialog.done(5);
        });
      });
      code = d.dialog.exec();
    });
    EXPECT_EQ(openAfterEscape, ignored) << ignored;
    EXPECT_EQ(code, ignored ? 5 : 0) << ignored;
    EXPECT_EQ(d.cancels, 0);
  }
}

TEST_F(Toolkit, DialogRunsAgainAndItsControlsKeepTheirLastValues) {
  SampleDialog d;
  int destroyed = 0;
  d.dialog.onDestroyed = [&] { ++destroyed; };
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(d.create(nullptr).ok()) << round;
    int code = -1;
    runInLoop([&] {
      postToUi([&] {
        // As the user types and ticks.
        SetWindowTextW(HWND(d.field.handle()), platform::widen("输入 " + std::to_string(round)).c_str());
        SendMessageW(HWND(d.box.handle()), BM_CLICK, 0, 0);
        pressKey(d.field, VK_RETURN);
      });
      code = d.dialog.exec();
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(destroyed, round);
    EXPECT_EQ(d.field.handle(), nullptr);
    // Windows made since may have the old handles; the controls answer from memory.
    Window other;
    LineEdit otherField;
    ASSERT_TRUE(other.create({"other"}, Layout::vbox({Layout::item(&otherField)})).ok());
    EXPECT_EQ(d.field.text(), "输入 " + std::to_string(round));
    EXPECT_EQ(d.box.checked(), round == 1);  // ticked, then unticked
  }
}

TEST_F(Toolkit, ShowKeepsAMaximisedWindowMaximised) {
  Window window;
  ASSERT_TRUE(window.create({"maximised"}, Layout::vbox({})).ok());
  window.show();
  ShowWindow(HWND(window.handle()), SW_MAXIMIZE);
  window.hide();
  window.show();
  EXPECT_TRUE(IsZoomed(HWND(window.handle())));
}

TEST_F(Toolkit, WindowIsNeverSmallerThanItsLayoutAndLabelsWrapToItsWidth) {
  Label help("第一行说明文字，比窗口宽得多，所以要在窗口的宽度处折成好几行才能完整地显示出来。\n第二行\n第三行");
  help.setWordWrap(true);
  Label caption("名称"), listCaption("协议");
  LineEdit field;
  ComboBox list({"TCP", "UDP", "HTTP 网站", "HTTPS 网站"});
  PushButton button("确定");
  Window window;
  ASSERT_TRUE(window
                  .create({"wrapping", {1, 1}, {0, 0}},
                          Layout::vbox({Layout::item(&help), Layout::grid(2, {Layout::item(&caption), Layout::item(&field).grow(),
                                                          Layout::item(&listCaption), Layout::item(&list).grow()}),
                                        Layout::hbox({Layout::spacer(), Layout::item(&button)})}))
                  .ok());
  // Asked for 1 x 1, the window took what its layout needs, and no less is its minimum.
  RECT outer = rectOf(window.handle());
  MINMAXINFO limits{};
  SendMessageW(HWND(window.handle()), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, outer.bottom - outer.top);

  RECT client, label = rectOf(help.handle()), edit = rectOf(field.handle()), ok = rectOf(button.handle());
  GetClientRect(HWND(window.handle()), &client);
  TEXTMETRICW metrics{};
  HDC dc = GetDC(HWND(help.handle()));
  SelectObject(dc, HFONT(SendMessageW(HWND(help.handle()), WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &metrics);
  ReleaseDC(HWND(help.handle()), dc);
  EXPECT_LE(label.right - label.left, client.right);
  EXPECT_GE(label.bottom - label.top, 4 * metrics.tmHeight) << "the first line wraps, two more follow";
  EXPECT_GE(edit.top, label.bottom);
  // A drop-down list's caption sits level with its field, and the list opens to show
  // all four items.
  RECT listField = rectOf(list.handle()), listLabel = rectOf(listCaption.handle()), opened{};
  SendMessageW(HWND(list.handle()), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&opened));
  EXPECT_NEAR((listField.top + listField.bottom) / 2, (listLabel.top + listLabel.bottom) / 2, 1);
  EXPECT_GE(opened.bottom - opened.top, 4 * SendMessageW(HWND(list.handle()), CB_GETITEMHEIGHT, 0, 0));
  EXPECT_GE(ok.top, listField.bottom);

  // Wider, the text needs fewer lines.
  SetWindowPos(HWND(window.handle()), nullptr, 0, 0, 1200, 400, SWP_NOMOVE | SWP_NOZORDER);
  RECT wide = rectOf(help.handle());
  EXPECT_LT(wide.bottom - wide.top, label.bottom - label.top);
}

TEST_F(Toolkit, ALabelWhoseTextGrowsMakesItsWindowTallEnough) {
  Label status;
  status.setWordWrap(true);
  Label caption("账号");
  PushButton button("确定");
  Window window;
  ASSERT_TRUE(window
                  .create({"growing", {420, 1}, {0, 0}},
                          Layout::vbox({Layout::item(&caption), Layout::item(&status),
                                        Layout::hbox({Layout::spacer(), Layout::item(&button)})}))
                  .ok());
  const RECT before = rectOf(window.handle());
  const RECT line = rectOf(caption.handle());
  runInLoop([&] {
    status.setText(
        "发送失败：邮件服务暂时不可用，上游服务器拒绝了这次投递请求，请稍后再试；如果问题持续存在，请联系客服并附上本次请求的时间。"
        "我们已经记录了这次失败，工程师会在收到报告后第一时间检查邮件网关与上游服务商之间的连接状态。");
    // The layout follows once the messages queued by the change have run.
    bool done = false;
    postToUi([&] { done = true; });
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  RECT label = rectOf(status.handle()), ok = rectOf(button.handle()), after = rectOf(window.handle());
  EXPECT_GE(label.bottom - label.top, 3 * (line.bottom - line.top)) << "three lines at least";
  EXPECT_GE(ok.top, label.bottom) << "nothing drawn over it";
  EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left) << "only taller";
}

TEST_F(Toolkit, ADisabledButtonHandsTheFocusOnAndComesBackAfterDeactivation) {
  LineEdit field;
  PushButton first("一"), second("二");
  Window window;
  ASSERT_TRUE(window.create({"focus"}, Layout::vbox({Layout::item(&field), Layout::item(&first), Layout::item(&second)})).ok());
  window.show();
  window.activate();
  first.setFocus();
  first.setEnabled(false);
  EXPECT_TRUE(second.hasFocus()) << "the keyboard still reaches something";

  // Another window in front, then ours again: the focus is where it was.
  field.setFocus();
  Window other;
  ASSERT_TRUE(other.create({"other"}, Layout::vbox({})).ok());
  other.show();
  other.activate();
  EXPECT_FALSE(field.hasFocus());
  window.activate();
  EXPECT_TRUE(field.hasFocus());
}

// Runs what was posted to the UI thread so far (inside a message loop).
void runPosted() {
  bool done = false;
  postToUi([&] { done = true; });
  MSG msg;
  while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

TEST_F(Toolkit, TaskResultsReachTheWindowThatAskedUntilItOrTheRunnerGoes) {
  Label text("x");
  Window window, gone;
  ASSERT_TRUE(window.create({"task-target"}, Layout::vbox({Layout::item(&text)})).ok());
  ASSERT_TRUE(gone.create({"task-gone"}, Layout::vbox({})).ok());
  TaskRunner tasks(2);
  int delivered = 0, dropped = 0;
  std::atomic<int> finished = 0, stopped = 0;
  bool refused = false;
  std::chrono::steady_clock::duration stopping{};
  runInLoop([&] {
    WindowPoster goner = gone.poster();
    gone.close();
    tasks.run(window.poster(), [&](const TaskRunner::Task& task) {
      task.post([&] { ++delivered; });
      ++finished;
    });
    // For a window closed before its result arrives: dropped.
    tasks.run(goner, [&](const TaskRunner::Task& task) {
      task.post([&] { ++dropped; });
      ++finished;
    });
    while (finished < 2) std::this_thread::sleep_for(10ms);
    runPosted();

    // Two long waits fill the runner; a third is refused. stopAll ends them at once and
    // drops what they post.
    for (int i = 0; i < 2; ++i) {
      tasks.run(window.poster(), [&](const TaskRunner::Task& task) {
        if (!task.sleepFor(60s)) ++stopped;
        task.post([&] { ++dropped; });
      });
    }
    refused = !tasks.run(window.poster(), [](const TaskRunner::Task&) {});
    const auto start = std::chrono::steady_clock::now();
    tasks.stopAll();
    stopping = std::chrono::steady_clock::now() - start;
    runPosted();
  });
  EXPECT_EQ(delivered, 1);
  EXPECT_TRUE(refused);
  EXPECT_LT(stopping, 1s);
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(dropped, 0);
  EXPECT_FALSE(tasks.run(window.poster(), [](const TaskRunner::Task&) {})) << "stopped for good";
}

// The icon group of wingui_test.rc: the desktop client's window icon.
constexpr int kTestIcon = 1;

// Whether the shell knows our window's tray icon.
bool inTray(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = 1;  // the toolkit's one icon per window
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

TEST_F(Toolkit, TrayIconComesBackAfterTheShellRestartsAndLeavesWithItsWindow) {
  Window window;
  ASSERT_TRUE(window.create({"tray-owner"}, Layout::vbox({})).ok());
  NotifyIcon icon;
  ASSERT_TRUE(icon.create(window).ok());
  ASSERT_TRUE(icon.setIcon(*Icon::fromResource(kTestIcon)).ok());
  icon.setToolTip("tip");
  icon.setVisible(true);
  HWND owner = HWND(window.handle());
  ASSERT_TRUE(inTray(owner));

  // Explorer restarted: it knows no icons, then tells every window so.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = owner;
  gone.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  SendMessageW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(inTray(owner));

  // Removed while the window still exists: the shell knows the icon by its handle.
  bool inTrayWhileDestroyed = true;
  window.onDestroyed = [&] { inTrayWhileDestroyed = inTray(owner); };
  window.close();
  EXPECT_FALSE(inTrayWhileDestroyed) << "the icon outlives its window";
  icon.dispose();  // the program's own disposal afterwards is harmless
}

// The shell's fields are fixed arrays: a long text is cut between characters, never in
// the middle of a surrogate pair, and says that it was cut.
TEST_F(Toolkit, TrayTextsReachTheShellWholeOrCutBetweenCharacters) {
  Window window;
  ASSERT_TRUE(window.create({"tray-owner"}, Layout::vbox({})).ok());
  NotifyIcon icon;
  ASSERT_TRUE(icon.create(window).ok());
  icon.setVisible(true);
  const NotifyIconRecord& sent = icon.sent();

  // 125 units, then a pair that would straddle the 127th: it goes whole.
  std::string tip = std::string(125, 'a') + "\U0001F600\U0001F600";
  icon.setToolTip(tip);
  EXPECT_EQ(sent.lastMessage, DWORD(NIM_MODIFY));
  EXPECT_TRUE(sent.last.uFlags & NIF_TIP);
  EXPECT_EQ(std::wstring(sent.last.szTip), std::wstring(125, L'a') + L"\u2026");
  icon.setToolTip("Tarnel 岚渡 · 3/5 条隧道运行中");
  EXPECT_EQ(platform::narrow(sent.last.szTip), "Tarnel 岚渡 · 3/5 条隧道运行中");

  EXPECT_EQ(sent.balloons, 0);
  const std::string text = std::string(253, 'b') + "\U0001F600";  // 255 units: it fits
  icon.showBalloon(std::string(62, 't') + "\U0001F600", text, NotifyIcon::BalloonIcon::Warning);
  EXPECT_EQ(sent.balloons, 1);
  EXPECT_EQ(sent.lastBalloon.uFlags & NIF_INFO, UINT(NIF_INFO));
  EXPECT_EQ(sent.lastBalloon.dwInfoFlags, DWORD(NIIF_WARNING));
  EXPECT_EQ(std::wstring(sent.lastBalloon.szInfoTitle), std::wstring(62, L't') + L"\u2026");
  EXPECT_EQ(platform::narrow(sent.lastBalloon.szInfo), text);
  icon.showBalloon("t", "x", NotifyIcon::BalloonIcon::Error);
  EXPECT_EQ(sent.lastBalloon.dwInfoFlags, DWORD(NIIF_ERROR));
  EXPECT_EQ(sent.balloons, 2);
  window.close();
}

// The icon's pixels drawn at its own size on black, or nothing when it is no icon
// (it was destroyed).
std::vector<std::uint32_t> pixelsOf(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  const int size = bitmap.bmWidth;
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, target);
  DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + size * size);
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  return pixels;
}

// The same icon as the .ico file gives at this size: what the program showed when it
// still loaded its icons from files.
std::vector<std::uint32_t> filePixels(int size) {
  std::wstring path = L"Z:" + platform::widen(TARNEL_TEST_ICON);
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  HICON icon = HICON(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  auto pixels = pixelsOf(icon);
  DestroyIcon(icon);
  return pixels;
}

// Run at 96 and at 144 DPI (wingui_test_144dpi).
TEST_F(Toolkit, WindowIconsComeFromResourcesAtTheDpiSizesAndAreDestroyedWhenDone) {
  auto window = std::make_unique<Window>();
  ASSERT_TRUE(window->create({"icon"}, Layout::vbox({})).ok());
  HWND hwnd = HWND(window->handle());
  auto icon = Icon::fromResource(kTestIcon);
  ASSERT_TRUE(icon.ok()) << icon.error().text();
  ASSERT_TRUE(window->setIcon(*icon).ok());
  // The system metrics are already at the DPI this process is aware of.
  for (auto [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
    const auto pixels = pixelsOf(HICON(SendMessageW(hwnd, WM_GETICON, which, 0)));
    const int size = GetSystemMetrics(metric);
    EXPECT_EQ(pixels.size(), std::size_t(size * size)) << "ICON_BIG 1, ICON_SMALL 0: " << which;
    EXPECT_TRUE(pixels == filePixels(size)) << "not the image of the file at " << size << " px";
  }

  HICON first = HICON(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  ASSERT_TRUE(window->setIcon(*icon).ok());
  EXPECT_TRUE(pixelsOf(first).empty()) << "the replaced icon was not destroyed";
  HICON last[] = {HICON(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)),
                  HICON(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0))};
  window.reset();
  for (HICON h : last) EXPECT_TRUE(pixelsOf(h).empty()) << "the icons outlive their window";

  EXPECT_FALSE(Icon::fromResource(999).ok()) << "the program has no such icon";
  Window never;
  EXPECT_FALSE(never.setIcon(*icon).ok());
}

TEST_F(Toolkit, FolderPickerOpensAtTheStartFolder) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::optional<std::string> chosen;
  runInLoop([&] {
    auto user = answerWhenShown("", IDOK);
    chosen = chooseFolder(nullptr, "选择安装目录", platform::narrow(windows));
  });
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(CompareStringOrdinal(platform::widen(*chosen).c_str(), -1, windows, -1, TRUE), CSTR_EQUAL) << *chosen;
}

TEST_F(Toolkit, ABoxAfterTheMessageLoopStaysUntilAnswered) {
  Window window;
  ASSERT_TRUE(window.create({"last-window"}, Layout::vbox({})).ok());
  window.onDestroyed = [] { quitMessageLoop(0); };
  MessageAnswer answer = MessageAnswer::Ok;
  auto user = answerWhenShown("final-box", IDYES);
  static std::function<void()> start;
  start = [&] {
    runAfterMessageLoop([&] {
      answer = messageBox(nullptr, "final-box", "安装完成", MessageIcon::Question, MessageButtons::YesNo);
    });
    window.close();
  };
  SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    start();
  });
  EXPECT_EQ(runMessageLoop(), 0);
  EXPECT_EQ(answer, MessageAnswer::Yes);
}

}  // namespace
}  // namespace tarnel::wingui
