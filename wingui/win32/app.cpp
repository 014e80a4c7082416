// Start-up of the toolkit, the message loop and the queue of callbacks for the UI thread.
#include <windows.h>

#include <commctrl.h>

#include <deque>
#include <mutex>

#include "wingui/win32/internal.h"

namespace tarnel::wingui {

namespace {

std::mutex queueMu;
std::deque<std::function<void()>> queue;
HWND queueWindow = nullptr;  // message-only window of the UI thread
bool loopEnded = false;

LRESULT CALLBACK queueProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kRunQueued) return DefWindowProcW(hwnd, msg, wp, lp);
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(queueMu);
      if (queue.empty()) break;
      next = std::move(queue.front());
      queue.pop_front();
    }
    next();
  }
  return 0;
}

void enablePerMonitorDpi() {
  // Resolved at run time: the V2 context exists from Windows 10 1703 on.
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  auto setContext = user32Function<SetContextFn>("SetProcessDpiAwarenessContext");
  if (setContext && setContext(reinterpret_cast<HANDLE>(-4) /* PER_MONITOR_AWARE_V2 */)) return;
  SetProcessDPIAware();
}

}  // namespace

void initialize() {
  enablePerMonitorDpi();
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
  // One wake-up per batch: the window drains the whole queue.
  if (wasEmpty) PostMessageW(queueWindow, kRunQueued, 0, 0);
}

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
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) dispatchOne(msg);
  {
    std::lock_guard lock(queueMu);
    loopEnded = true;
    queue.clear();
  }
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
