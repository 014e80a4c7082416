// Top-level windows and modal dialogs: creation from a layout, sizing in 96-DPI
// units, re-layout on resize and on a change of monitor DPI.
#include <windows.h>

#include <commctrl.h>

#include "platform/win_text.h"
#include "wingui/win32/internal.h"

namespace tarnel::wingui {

namespace {

constexpr wchar_t kClassName[] = L"TarnelWindow";
constexpr int kFirstControlId = 1000;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Messages arrive before CreateWindowEx returns the handle.
    Internals::bind(*static_cast<Window*>(create->lpCreateParams), hwnd);
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, msg, wp, lp);
  return Internals::dispatch(*window, msg, wp, lp);
}

void registerClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  done = true;
}

Error lastError(const char* what) { return Error(std::string(what) + ": " + platform::windowsErrorText(GetLastError())); }

}  // namespace

Window::~Window() {
  if (hwnd_) {
    SetWindowLongPtrW(HWND(hwnd_), GWLP_USERDATA, 0);
    DestroyWindow(HWND(hwnd_));
  }
}

Status Window::create(const WindowOptions& options, Layout layout, Window* owner) {
  registerClass();
  options_ = options;
  layout_ = std::make_unique<Layout>(std::move(layout));
  layout_->margins(options.margins);
  HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, wide(options.title).c_str(),
                              owner ? WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN
                                    : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, owner ? HWND(owner->hwnd_) : nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
  if (!hwnd) return lastError("CreateWindowEx");
  hwnd_ = hwnd;
  scale_ = dpiOf(hwnd) / 96.0;

  int id = kFirstControlId;
  Status failed;
  layout_->forEachItem([&](LayoutItem* item) {
    auto* control = dynamic_cast<Control*>(item);
    if (!control || !failed.ok()) return;
    Internals::attach(*control, *this);
    HWND child = CreateWindowExW(control->exStyle(), control->className(), wide(control->text_).c_str(),
                                 WS_CHILD | control->style() | (control->isShown() ? WS_VISIBLE : 0), 0, 0, 0, 0,
                                 hwnd, reinterpret_cast<HMENU>(INT_PTR(id++)), GetModuleHandleW(nullptr), nullptr);
    if (!child) {
      failed = lastError("CreateWindowEx");
      return;
    }
    control->hwnd_ = child;
    controls_.push_back(control);
    control->applyFont();
    control->created();
  });
  if (!failed.ok()) return failed;

  SetWindowPos(hwnd, nullptr, 0, 0, scaled(options.size.width, scale_), scaled(options.size.height, scale_),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  relayout();
  return {};
}

void Window::show() {
  ShowWindow(HWND(hwnd_), SW_SHOWNORMAL);
  UpdateWindow(HWND(hwnd_));
}

void Window::hide() { ShowWindow(HWND(hwnd_), SW_HIDE); }

void Window::activate() {
  if (IsIconic(HWND(hwnd_))) ShowWindow(HWND(hwnd_), SW_RESTORE);
  SetForegroundWindow(HWND(hwnd_));
  SetActiveWindow(HWND(hwnd_));
}

bool Window::isVisible() const { return hwnd_ && IsWindowVisible(HWND(hwnd_)); }

void Window::close() { SendMessageW(HWND(hwnd_), WM_CLOSE, 0, 0); }

Status Window::setIcon(const std::string& icoPath) {
  // The big and the small icon at the sizes this DPI wants; Windows picks the
  // nearest images of the file.
  unsigned dpi = dpiOf(HWND(hwnd_));
  for (auto [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
    int size = MulDiv(GetSystemMetrics(metric), int(dpi), 96);
    HANDLE icon = LoadImageW(nullptr, wide(icoPath).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE);
    if (!icon) return lastError("LoadImage");
    SendMessageW(HWND(hwnd_), WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
  return {};
}

void Window::relayout() {
  if (!hwnd_ || !layout_) return;
  RECT client;
  GetClientRect(HWND(hwnd_), &client);
  layout_->place({0, 0, int(client.right), int(client.bottom)}, scale_);
  InvalidateRect(HWND(hwnd_), nullptr, TRUE);
}

Control* Window::controlOf(void* hwnd) const {
  for (Control* c : controls_) {
    if (c->hwnd_ == hwnd) return c;
  }
  return nullptr;
}

void Window::applyDpi(unsigned dpi) {
  scale_ = dpi / 96.0;
  for (Control* c : controls_) {
    c->applyFont();
    c->dpiChanged();
  }
}

std::intptr_t Window::handle(unsigned msg, std::uintptr_t wp, std::intptr_t lp) {
  HWND hwnd = HWND(hwnd_);
  switch (msg) {
    case WM_SIZE:
      relayout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      Size min = options_.minSize;
      if (min.width > 0 && min.height > 0) {
        info->ptMinTrackSize = {scaled(min.width, scale_), scaled(min.height, scale_)};
      }
      return 0;
    }
    case 0x02E0 /* WM_DPICHANGED */: {
      applyDpi(HIWORD(wp));
      auto* suggested = reinterpret_cast<RECT*>(lp);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      relayout();
      return 0;
    }
    case WM_CLOSE: {
      bool cancel = false;
      if (onClosing) onClosing(cancel);
      if (!cancel) DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      if (onDestroyed) onDestroyed();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_COMMAND: {
      if (Control* c = controlOf(reinterpret_cast<void*>(lp))) {
        c->command(HIWORD(wp));
        return 0;
      }
      if (handleCommandId(LOWORD(wp))) return 0;
      break;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      std::intptr_t result = 0;
      if (Control* c = controlOf(header->hwndFrom); c && c->notify(header, result)) return result;
      break;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = HDC(wp);
      SetBkMode(dc, TRANSPARENT);
      if (auto* label = dynamic_cast<Label*>(controlOf(reinterpret_cast<void*>(lp))); label && label->color()) {
        Color c = *label->color();
        SetTextColor(dc, RGB(c.r, c.g, c.b));
      }
      return reinterpret_cast<std::intptr_t>(GetSysColorBrush(COLOR_WINDOW));
    }
    case kTrayMessage:
      if (tray_) return tray_->message(wp, lp);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Dialogs.

int Dialog::exec() {
  HWND owner = GetWindow(HWND(handle()), GW_OWNER);
  if (owner) EnableWindow(owner, FALSE);
  running_ = true;
  code_ = 0;
  if (!onClosing) onClosing = [this](bool& cancel) {
    cancel = true;
    handleCommandId(IDCANCEL);
  };
  auto previous = onDestroyed;
  bool ended = false;
  onDestroyed = [&] {
    ended = true;
    if (previous) previous();
  };
  show();
  activate();
  runLoopUntil(ended);
  running_ = false;
  if (owner) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  return code_;
}

void Dialog::done(int code) {
  code_ = code;
  if (handle()) DestroyWindow(HWND(handle()));
}

bool Dialog::handleCommandId(int id) {
  // IsDialogMessage turns Enter into IDOK and Escape into IDCANCEL.
  if (id == IDOK && default_) {
    default_->click();
    return true;
  }
  if (id == IDCANCEL) {
    if (cancel_) {
      cancel_->click();
    } else {
      done(0);
    }
    return true;
  }
  return false;
}

// Groups.

Layout Group::adopt(Layout box) {
  box.forEachItem([this](LayoutItem* item) {
    if (auto* c = dynamic_cast<Control*>(item)) controls_.push_back(c);
  });
  return std::move(box.shownWhen(&shown_));
}

Layout Group::hbox(std::vector<Layout> children) { return adopt(Layout::hbox(std::move(children))); }
Layout Group::vbox(std::vector<Layout> children) { return adopt(Layout::vbox(std::move(children))); }

void Group::setVisible(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  Window* window = nullptr;
  for (Control* c : controls_) {
    c->groupShown_ = shown;
    if (c->hwnd_) ShowWindow(HWND(c->hwnd_), c->isShown() ? SW_SHOWNA : SW_HIDE);
    window = c->window_;
  }
  if (window) window->relayout();
}

}  // namespace tarnel::wingui
