// Top-level windows and modal dialogs: creation from a layout, sizing in 96-DPI
// units, re-layout on resize and on a change of DPI, icons, posting to a window.
#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/win_text.h"
#include "wingui/win32/internal.h"

namespace tarnel::wingui {

namespace {

// Every window and dialog made here uses this class, registered once by registerClass, so all
// their messages pass through windowProc.
constexpr wchar_t kClassName[] = L"TarnelWindow";
// Child ids count up by one from here in layout order, which keeps them clear of IDOK (1) and
// IDCANCEL (2) that handleCommandId tests for.
constexpr int kFirstControlId = 1000;

// The Window pointer travels as lpCreateParams, is stored in GWLP_USERDATA at WM_NCCREATE and read
// back for each later message. Messages that arrive before it is stored, or after it is cleared,
// go straight to DefWindowProcW.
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

// The static flag makes every later call return at once. CS_HREDRAW and CS_VREDRAW repaint the
// whole client area on each resize, which matches relayout invalidating everything.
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

}  // namespace

// Registered on first use and cached for the process; handle() compares every message against it.
UINT taskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

// Handles are forgotten while the HWND is still valid, so posters stop and the tray icon leaves
// the shell first. With GWLP_USERDATA cleared before DestroyWindow, WM_DESTROY goes to
// DefWindowProcW, so destroying() and onDestroyed do not run from the destructor.
Window::~Window() {
  if (hwnd_) {
    HWND hwnd = HWND(hwnd_);
    forgetHandles();
    // Detached first: no handler of a half-destroyed object runs for its last messages.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    hwnd_ = nullptr;
  }
  destroyIcons();
}

// The frame is made first, then one child for each Control in forEachItem order, each given its
// font and its created() hook. The frame is then sized to fit and laid out. With an owner it
// becomes a popup dialog frame owned by that window.
Status Window::create(const WindowOptions& options, Layout layout, Window* owner) {
  if (hwnd_) return Error("the window exists already");
  registerClass();
  options_ = options;
  layout_ = std::make_unique<Layout>(std::move(layout));
  layout_->margins(options.margins);
  controls_.clear();
  // The 100 by 100 size is only a start that lets the frame's borders be measured; `this` rides in
  // lpCreateParams for windowProc.
  HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT | (owner ? WS_EX_DLGMODALFRAME : 0), kClassName,
                              wide(options.title).c_str(),
                              owner ? WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN
                                    : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, owner ? HWND(owner->hwnd_) : nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
  if (!hwnd) return platform::lastWindowsError("CreateWindowEx");
  hwnd_ = hwnd;
  // A fresh flag for each creation, shared with every WindowPoster; forgetHandles sets it to
  // false, so callbacks still queued are dropped.
  alive_ = std::make_shared<bool>(true);
  relayoutPending_ = false;
  lastFocus_ = nullptr;
  // For example, 144 DPI gives 1.5, so one 96-DPI unit becomes 1.5 pixels.
  scale_ = dpiOf(hwnd) / 96.0;

  int id = kFirstControlId;
  Status failed;
  layout_->forEachItem([&](LayoutItem* item) {
    auto* control = dynamic_cast<Control*>(item);
    // Layout items that are not controls get no window, and once one child has failed every later
    // item is skipped, so the first error is the one returned.
    if (!control || !failed.ok()) return;
    Internals::attach(*control, *this);
    DWORD style = WS_CHILD | control->style() | (control->isShown() ? WS_VISIBLE : 0) |
                  (control->enabled_ ? 0 : WS_DISABLED);
    HWND child = CreateWindowExW(control->exStyle(), control->className(), wide(control->text_).c_str(), style, 0, 0,
                                 0, 0, hwnd, reinterpret_cast<HMENU>(INT_PTR(id++)), GetModuleHandleW(nullptr),
                                 nullptr);
    if (!child) {
      failed = platform::lastWindowsError("CreateWindowEx");
      return;
    }
    control->hwnd_ = child;
    controls_.push_back(control);
    control->applyFont();
    control->created();
  });
  if (!failed.ok()) return failed;

  // The size asked for, or more where the content needs it (large fonts, long texts).
  Size wanted{scaled(options.size.width, scale_), scaled(options.size.height, scale_)};
  RECT outer, client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  // Outer width minus client width (the client's left is 0). For example, a 100-pixel window with
  // an 84-pixel client area has a 16-pixel frame.
  int frameWidth = int(outer.right - outer.left - client.right);
  // The client width left by the requested outer width, widened where the layout needs more; the
  // window then takes the larger of requested and needed in each dimension.
  Size needed = outerSizeFor(wanted.width - frameWidth);
  SetWindowPos(hwnd, nullptr, 0, 0, std::max(wanted.width, needed.width), std::max(wanted.height, needed.height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  relayout();
  return {};
}

// The client is at least as wide as the layout prefers and as tall as the layout needs at that
// width, plus the frame's borders measured from the live window. Passing 0 gives the smallest
// usable size.
Size Window::outerSizeFor(int clientWidth) const {
  RECT outer, client;
  GetWindowRect(HWND(hwnd_), &outer);
  GetClientRect(HWND(hwnd_), &client);
  int width = std::max(clientWidth, layout_->preferredSize(scale_).width);
  int height = layout_->heightForWidth(width, scale_);
  return {width + int(outer.right - outer.left - client.right), height + int(outer.bottom - outer.top - client.bottom)};
}

void Window::show() {
  HWND hwnd = HWND(hwnd_);
  // SW_SHOWNORMAL would restore a maximised or minimised window to its normal size.
  ShowWindow(hwnd, IsZoomed(hwnd) || IsIconic(hwnd) ? SW_SHOW : SW_SHOWNORMAL);
  UpdateWindow(hwnd);
}

void Window::hide() { ShowWindow(HWND(hwnd_), SW_HIDE); }

// A minimised window is restored first, because activation alone would leave it on the taskbar.
void Window::activate() {
  if (IsIconic(HWND(hwnd_))) ShowWindow(HWND(hwnd_), SW_RESTORE);
  SetForegroundWindow(HWND(hwnd_));
  SetActiveWindow(HWND(hwnd_));
}

bool Window::isVisible() const { return hwnd_ && IsWindowVisible(HWND(hwnd_)); }

bool Window::isInFront() const {
  if (!isVisible() || IsIconic(HWND(hwnd_))) return false;
  HWND front = GetForegroundWindow();
  // A box or dialog over it counts as the window itself.
  return front && GetAncestor(front, GA_ROOTOWNER) == HWND(hwnd_);
}

void Window::close() {
  if (hwnd_) SendMessageW(HWND(hwnd_), WM_CLOSE, 0, 0);
}

// Destroying runs WM_DESTROY, and with it forgetHandles, destroying() and onDestroyed; Dialog
// overrides this to go through its cancel button.
void Window::closeAccepted() {
  DestroyWindow(HWND(hwnd_));
}

// Only the id is kept. The probe load at big-icon size makes a missing resource fail here rather
// than in setIcon, and the probe is destroyed at once.
Result<Icon> Icon::fromResource(int id) {
  Icon icon;
  icon.id_ = id;
  HICON probe = loadIcon(icon, iconMetric(SM_CXICON, dpiOf(nullptr)));
  if (!probe) return platform::lastWindowsError("LoadImage");
  DestroyIcon(probe);
  return icon;
}

Status Window::setIcon(const Icon& icon) {
  if (!hwnd_) return Error("WM_SETICON: the window does not exist");
  icon_ = icon;
  return loadIcons();
}

// Both sizes are loaded before either is swapped in, so a failure leaves the current icons in
// place. The error is read before DestroyIcon can overwrite GetLastError.
Status Window::loadIcons() {
  // The big and the small icon at the sizes this DPI wants.
  unsigned dpi = dpiOf(HWND(hwnd_));
  HICON loaded[2] = {loadIcon(*icon_, iconMetric(SM_CXICON, dpi)),
                     loadIcon(*icon_, iconMetric(SM_CXSMICON, dpi))};
  if (!loaded[0] || !loaded[1]) {
    Error e = platform::lastWindowsError("LoadImage");
    for (HICON h : loaded) {
      if (h) DestroyIcon(h);
    }
    return e;
  }
  const WPARAM which[2] = {ICON_BIG, ICON_SMALL};
  for (int i = 0; i < 2; ++i) {
    SendMessageW(HWND(hwnd_), WM_SETICON, which[i], reinterpret_cast<LPARAM>(loaded[i]));
    // The window no longer uses the one it had.
    if (icons_[i]) DestroyIcon(HICON(icons_[i]));
    icons_[i] = loaded[i];
  }
  return {};
}

void Window::destroyIcons() {
  for (void*& icon : icons_) {
    if (icon) DestroyIcon(HICON(icon));
    icon = nullptr;
  }
}

// The poster holds only the shared flag, not the window, so it can outlive the Window; its posts
// are then dropped.
WindowPoster Window::poster() const {
  WindowPoster poster;
  poster.alive_ = alive_;
  return poster;
}

// A poster without a flag drops the callback at once. The flag is checked again when the queued
// callback runs, since the window may have been destroyed in the meantime.
void WindowPoster::post(std::function<void()> callback) const {
  if (!alive_) return;
  postToUi([alive = alive_, callback = std::move(callback)] {
    if (*alive) callback();
  });
}

// Both WM_DESTROY and the destructor call this. A second call finds controls_ empty and tray_
// cleared by dispose, so it only sets the flag again.
void Window::forgetHandles() {
  if (alive_) *alive_ = false;
  // The shell knows the icon by this window's handle, which is still valid here.
  if (tray_) tray_->dispose();
  for (Control* c : controls_) c->forgetHandle();
  controls_.clear();
}

// Full invalidation with erase repaints the gaps that controls leave behind when they move.
void Window::relayout() {
  if (!hwnd_ || !layout_) return;
  RECT client;
  GetClientRect(HWND(hwnd_), &client);
  layout_->place({0, 0, int(client.right), int(client.bottom)}, scale_);
  InvalidateRect(HWND(hwnd_), nullptr, TRUE);
}

// Any number of changes in one turn post a single kRelayout; the flag clears when that message is
// handled.
void Window::contentChanged() {
  if (!hwnd_ || relayoutPending_) return;
  relayoutPending_ = true;
  PostMessageW(HWND(hwnd_), kRelayout, 0, 0);
}

void Window::fitContent() {
  HWND hwnd = HWND(hwnd_);
  RECT outer, client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  // At the width it has; only ever taller, since a window that jumped about with each
  // text would be restless.
  const int missing = layout_->heightForWidth(int(client.right), scale_) - int(client.bottom);
  // For example, if the layout needs 420 pixels at the current width and the client is 400 high,
  // the window grows by 20. A maximised or minimised window keeps its size and is only laid out
  // again.
  if (missing > 0 && !IsZoomed(hwnd) && !IsIconic(hwnd)) {
    SetWindowPos(hwnd, nullptr, 0, 0, int(outer.right - outer.left), int(outer.bottom - outer.top) + missing,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);  // WM_SIZE lays it out
    return;
  }
  relayout();
}

void Window::saveFocus() {
  HWND focus = GetFocus();
  if (hwnd_ && focus && IsChild(HWND(hwnd_), focus)) lastFocus_ = focus;
}

// Falls back to the first tab stop and then to the frame itself, so the focus always lands in this
// window.
void Window::restoreFocus() {
  HWND hwnd = HWND(hwnd_);
  auto takes = [hwnd](HWND c) { return c && IsChild(hwnd, c) && IsWindowVisible(c) && IsWindowEnabled(c); };
  if (takes(HWND(lastFocus_))) {
    SetFocus(HWND(lastFocus_));
    return;
  }
  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  SetFocus(takes(first) ? first : hwnd);
}

// Calls are counted: true, true, false leaves 1, so the wait cursor stays. Surplus false calls
// stop at 0.
void Window::setBusy(bool busy) {
  busy_ = std::max(0, busy_ + (busy ? 1 : -1));
  HWND hwnd = HWND(hwnd_);
  if (!hwnd) return;
  // The cursor changes now when it is over the window, not at the next mouse move.
  POINT at;
  if (!GetCursorPos(&at)) return;
  HWND under = WindowFromPoint(at);
  if (under && GetAncestor(under, GA_ROOT) == hwnd) {
    // Sends the WM_SETCURSOR that a mouse move would send, with the hit-test code taken at that
    // point, so the WM_SETCURSOR case in handle picks the cursor now.
    SendMessageW(under, WM_SETCURSOR, WPARAM(under), MAKELPARAM(SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), WM_MOUSEMOVE));
  }
}

// A linear search over the created controls; it returns null for the frame and for any handle not
// made by this window.
Control* Window::controlOf(void* hwnd) const {
  for (Control* c : controls_) {
    if (c->hwnd_ == hwnd) return c;
  }
  return nullptr;
}

// Fonts change before dpiChanged, so controls resize against the new scale_. If the icons fail to
// reload, the old ones are kept.
void Window::applyDpi(unsigned dpi) {
  scale_ = dpi / 96.0;
  for (Control* c : controls_) {
    c->applyFont();
    c->dpiChanged();
  }
  if (icon_) (void)loadIcons();
}

std::intptr_t Window::handle(unsigned msg, std::uintptr_t wp, std::intptr_t lp) {
  HWND hwnd = HWND(hwnd_);
  // The id is only known at run time, so it cannot be a case label. A failed registration yields
  // 0, and the second test keeps that from matching.
  if (msg == taskbarCreatedMessage() && msg != 0) {
    // The shell started again without our icon.
    if (tray_) (void)tray_->add();
    return 0;
  }
  switch (msg) {
    case WM_SIZE:
      relayout();
      return 0;
    case WM_ACTIVATE:
      // The focus leaves with the activation and comes back to where it was, not to the
      // frame (where the keyboard reaches nothing).
      if (LOWORD(wp) == WA_INACTIVE) {
        saveFocus();
        return 0;
      }
      if (!IsIconic(hwnd)) restoreFocus();
      return 0;
    case kRelayout:
      relayoutPending_ = false;
      fitContent();
      return 0;
    case WM_SETCURSOR:
      // Children ask their parent first, so this covers every control too; the frame
      // keeps its sizing cursors.
      if (busy_ > 0 && LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_GETMINMAXINFO: {
      if (!layout_) break;
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      // Both the scaled minSize from the options and the layout's own need act as the minimum,
      // whichever is larger.
      Size need = outerSizeFor(0);
      info->ptMinTrackSize = {std::max(scaled(options_.minSize.width, scale_), need.width),
                              std::max(scaled(options_.minSize.height, scale_), need.height)};
      return 0;
    }
    case 0x02E0 /* WM_DPICHANGED */: {
      // The new DPI is in HIWORD(wp). Fonts and scale change before the move to the suggested
      // rectangle, so the relayout that follows uses them.
      applyDpi(HIWORD(wp));
      auto* suggested = reinterpret_cast<RECT*>(lp);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      relayout();
      return 0;
    }
    case WM_CLOSE: {
      // onClosing may set cancel to keep the window open; otherwise closeAccepted decides how it
      // goes.
      bool cancel = false;
      if (onClosing) onClosing(cancel);
      if (!cancel) closeAccepted();
      return 0;
    }
    case WM_DESTROY:
      forgetHandles();
      destroying();
      if (onDestroyed) onDestroyed();
      return 0;
    case WM_NCDESTROY:
      // With the pointer cleared, any later message goes to DefWindowProcW. Icons are destroyed
      // only now, once the window can no longer draw them.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      destroyIcons();
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_COMMAND: {
      // A notification from a child carries its handle in lp. Commands with lp 0, such as IDOK
      // from IsDialogMessage, go on to the id path.
      if (Control* c = controlOf(reinterpret_cast<void*>(lp))) {
        c->command(HIWORD(wp));
        return 0;
      }
      // IsDialogMessage turns Enter into IDOK; a control that acts on Enter comes first.
      if (LOWORD(wp) == IDOK && lp == 0) {
        if (Control* focused = controlOf(GetFocus()); focused && focused->enterPressed()) return 0;
      }
      if (handleCommandId(LOWORD(wp))) return 0;
      break;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      std::intptr_t result = 0;
      // Only a control that claims the notification sets the return value; otherwise the default
      // handling runs.
      if (Control* c = controlOf(header->hwndFrom); c && c->notify(header, result)) return result;
      break;
    }
    case WM_CONTEXTMENU:
      if (Control* c = controlOf(reinterpret_cast<void*>(wp))) {
        c->contextMenu(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = HDC(wp);
      SetBkMode(dc, TRANSPARENT);
      // Every static child draws transparently over the window brush, so it blends with the frame;
      // only a Label with a colour gets its own text colour.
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

void Dialog::setDefaultButton(PushButton* button) {
  if (default_) default_->setDefaultLook(false);
  default_ = button;
  if (default_) default_->setDefaultLook(true);
}

// Default and cancel buttons act only when they are both enabled and shown.
bool Dialog::enabled(const PushButton* button) { return button && button->isEnabled() && button->isShown(); }

void Dialog::centreOverOwner() {
  HWND hwnd = HWND(handle());
  HWND owner = GetWindow(hwnd, GW_OWNER);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // Over the owner where the user sees it, else in the middle of its monitor.
  RECT around = monitor.rcWork;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  RECT self;
  GetWindowRect(hwnd, &self);
  const int width = self.right - self.left, height = self.bottom - self.top;
  const RECT& work = monitor.rcWork;
  // For example, an owner spanning 0 to 800 with a dialog 300 wide gives x = 250. The clamps below
  // then pull the dialog back inside the work area when the owner is near its edge.
  int x = around.left + (around.right - around.left - width) / 2;
  int y = around.top + (around.bottom - around.top - height) / 2;
  x = std::max(int(work.left), std::min(x, int(work.right) - width));
  y = std::max(int(work.top), std::min(y, int(work.bottom) - height));
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The owner's focus is saved and the owner disabled. The nested loop then runs until destroying()
// sets ended_, and the result is the code given to done, or 0.
int Dialog::exec() {
  HWND hwnd = HWND(handle());
  if (!hwnd) return 0;
  centreOverOwner();
  if (HWND owner = GetWindow(hwnd, GW_OWNER)) {
    if (auto* ours = reinterpret_cast<Window*>(GetWindowLongPtrW(owner, GWLP_USERDATA))) ours->saveFocus();
    EnableWindow(owner, FALSE);
  }
  ended_ = false;
  code_ = 0;
  show();
  activate();
  // The first field that takes input gets the focus.
  for (Control* c : controls()) {
    HWND child = HWND(c->handle());
    if ((GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(child) && IsWindowEnabled(child)) {
      SetFocus(child);
      break;
    }
  }
  runLoopUntil(ended_);
  return code_;
}

void Dialog::done(int code) {
  code_ = code;
  if (handle()) DestroyWindow(HWND(handle()));  // destroying() ends the loop
}

void Dialog::destroying() {
  if (ended_) return;
  ended_ = true;
  // The owner is enabled while the dialog still exists, so that Windows hands the
  // activation back to it and not to another program's window.
  if (HWND owner = GetWindow(HWND(handle()), GW_OWNER)) EnableWindow(owner, TRUE);
}

// Closing from the caption or with Alt+F4 acts as the cancel button when that button is usable,
// and otherwise ends with 0.
void Dialog::closeAccepted() {
  if (enabled(cancel_)) {
    cancel_->click();
  } else {
    done(0);
  }
}

bool Dialog::handleCommandId(int id) {
  // IsDialogMessage turns Enter into IDOK and Escape into IDCANCEL.
  if (id == IDOK) {
    // Enter presses the push button that has the focus (it cannot be disabled), or
    // else the default button.
    HWND focus = GetFocus();
    for (Control* c : controls()) {
      auto* button = dynamic_cast<PushButton*>(c);
      if (button && c->handle() == focus) {
        button->click();
        return true;
      }
    }
    // Enter is consumed even when no default button is usable, so IDOK never reaches the default
    // handling.
    if (enabled(default_)) default_->click();
    return true;
  }
  if (id == IDCANCEL) {
    // Escape ends the dialog with 0 only when there is no cancel button; a disabled or hidden
    // cancel button makes Escape do nothing.
    if (escapeIgnored_) return true;
    if (!cancel_) {
      done(0);
    } else if (enabled(cancel_)) {
      cancel_->click();
    }
    return true;
  }
  return false;
}

// Groups.

Layout Group::adopt(Layout box) {
  // Collects the box's controls so that setVisible can reach them, and makes the box's visibility
  // follow shown_.
  box.forEachItem([this](LayoutItem* item) {
    if (auto* c = dynamic_cast<Control*>(item)) controls_.push_back(c);
  });
  return std::move(box.shownWhen(&shown_));
}

Layout Group::hbox(std::vector<Layout> children) { return adopt(Layout::hbox(std::move(children))); }
Layout Group::vbox(std::vector<Layout> children) { return adopt(Layout::vbox(std::move(children))); }

bool Group::containsFocus() const {
  return std::any_of(controls_.begin(), controls_.end(), [](const Control* c) { return c->hasFocus(); });
}

// Each control's own isShown decides once groupShown_ is set, and SW_SHOWNA shows without
// activating. The window is then laid out again so the space the group gives up or needs is taken
// into account.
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
