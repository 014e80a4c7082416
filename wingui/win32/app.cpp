// Start-up of the toolkit, the message loop and the queue of callbacks for the UI thread.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <deque>
#include <mutex>
#include <vector>

#include "wingui/win32/internal.h"

namespace tarnel::wingui {

namespace {

std::mutex queueMu;
std::deque<std::function<void()>> queue;
HWND queueWindow = nullptr;  // message-only window of the UI thread
bool loopEnded = false;
std::vector<std::function<void()>> afterLoop;  // UI thread only

// One wake-up message is pending whenever the queue holds callbacks. Each message runs
// one callback and first posts the wake-up for the next, so a callback that opens a
// message box or a dialog does not hold up those behind it: the modal loop delivers
// the next wake-up and they run inside it, in order.
LRESULT CALLBACK queueProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kRunQueued) return DefWindowProcW(hwnd, msg, wp, lp);
  std::function<void()> next;
  {
    std::lock_guard lock(queueMu);
    if (queue.empty()) return 0;
    next = std::move(queue.front());
    queue.pop_front();
    if (!queue.empty()) PostMessageW(queueWindow, kRunQueued, 0, 0);
  }
  next();
  return 0;
}

void enablePerMonitorDpi() {
  // Fails when the manifest has already decided (dpiAware: system awareness), which
  // then stays in force. Resolved at run time: the V2 context exists from Windows 10
  // 1703 on.
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  auto setContext = user32Function<SetContextFn>("SetProcessDpiAwarenessContext");
  if (setContext && setContext(reinterpret_cast<HANDLE>(-4) /* PER_MONITOR_AWARE_V2 */)) return;
  SetProcessDPIAware();
}

}  // namespace

void initialize() {
  enablePerMonitorDpi();
  // The folder picker and other shell dialogs need a single-threaded apartment; kept
  // for the life of the thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSW queueClass{};
  queueClass.lpfnWndProc = queueProc;
  queueClass.hInstance = GetModuleHandleW(nullptr);
  queueClass.lpszClassName = L"TarnelUiQueue";
  RegisterClassW(&queueClass);
  queueWindow = CreateWindowExW(0, L"TarnelUiQueue", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
}

void postToUi(std::function<void()> callback) {
  std::lock_guard lock(queueMu);
  if (loopEnded) return;
  bool wasEmpty = queue.empty();
  queue.push_back(std::move(callback));
  if (wasEmpty) PostMessageW(queueWindow, kRunQueued, 0, 0);
}

void runAfterMessageLoop(std::function<void()> callback) { afterLoop.push_back(std::move(callback)); }

namespace {
// Tab between controls, Enter and Escape as in dialogs, for our own windows.
void dispatchOne(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (root && GetWindowLongPtrW(root, GWLP_USERDATA) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}
}  // namespace

int runMessageLoop() {
  {
    std::lock_guard lock(queueMu);
    loopEnded = false;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) dispatchOne(msg);
  {
    std::lock_guard lock(queueMu);
    loopEnded = true;
    queue.clear();
  }
  // WM_QUIT has been taken from the queue, so a message box here stays open.
  auto last = std::move(afterLoop);
  afterLoop.clear();
  for (auto& callback : last) callback();
  return int(msg.wParam);
}

void quitMessageLoop(int exitCode) { PostQuitMessage(exitCode); }

void runLoopUntil(const bool& done) {
  MSG msg;
  while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) dispatchOne(msg);
  // A quit request seen here belongs to the outer loop.
  if (!done) PostQuitMessage(int(msg.wParam));
}

}  // namespace tarnel::wingui
