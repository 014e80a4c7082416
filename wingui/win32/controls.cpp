// The simple controls: label, line edit, push button, check box, drop-down list,
// progress bar. Each knows its window class and its size around its text.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "wingui/win32/internal.h"

namespace tarnel::wingui {

Control::~Control() {
  if (!window_) return;  // never created, or its window is gone and the handle forgotten
  auto& siblings = window_->controls_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  if (hwnd_) DestroyWindow(HWND(hwnd_));
}

void Control::forgetHandle() {
  if (hwnd_) {
    text_ = text();
    saveState();
  }
  hwnd_ = nullptr;
  window_ = nullptr;
}

double Control::scale() const { return window_ ? window_->scale() : 1.0; }

std::string Control::text() const {
  if (!hwnd_) return text_;
  int length = GetWindowTextLengthW(HWND(hwnd_));
  std::wstring buffer(std::size_t(length) + 1, L'\0');
  GetWindowTextW(HWND(hwnd_), buffer.data(), length + 1);
  buffer.resize(std::size_t(length));
  return utf8(buffer);
}

void Control::setText(const std::string& text) {
  text_ = text;
  // The same text again (each poll sets it) neither repaints nor lays out.
  if (!hwnd_ || this->text() == text) return;
  const Size before = preferredSize(scale());
  SetWindowTextW(HWND(hwnd_), wide(text).c_str());
  // A text that needs another size (a wrapped label more lines) lays the window out again.
  if (window_ && !(preferredSize(scale()) == before)) window_->contentChanged();
}

void Control::setVisible(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (hwnd_) ShowWindow(HWND(hwnd_), isShown() ? SW_SHOWNA : SW_HIDE);
  if (window_) window_->relayout();
}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!hwnd_) return;
  // A disabled control that kept the focus would leave the keyboard with nothing to
  // act on: the focus moves on to the next control that takes it.
  if (!enabled && GetFocus() == HWND(hwnd_)) {
    HWND root = GetAncestor(HWND(hwnd_), GA_ROOT);
    HWND next = GetNextDlgTabItem(root, HWND(hwnd_), FALSE);
    SetFocus(next && next != HWND(hwnd_) ? next : root);
  }
  EnableWindow(HWND(hwnd_), enabled);
}

bool Control::isEnabled() const { return enabled_; }

void Control::setFocus() {
  if (hwnd_) SetFocus(HWND(hwnd_));
}

bool Control::hasFocus() const { return hwnd_ && GetFocus() == HWND(hwnd_); }

void Control::setFont(Font font) {
  font_ = font;
  applyFont();
}

void Control::applyFont() {
  if (hwnd_) SendMessageW(HWND(hwnd_), WM_SETFONT, WPARAM(fontFor(font_, unsigned(scale() * 96 + 0.5))), TRUE);
}

void Control::setBounds(const Rect& r) {
  if (!hwnd_) return;
  HWND hwnd = HWND(hwnd_);
  RECT now;
  GetWindowRect(hwnd, &now);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&now), 2);
  // A control left where it is is not touched, so a relayout repaints only what moved.
  if (now.left == r.x && now.top == r.y && now.right - now.left == r.width && now.bottom - now.top == r.height) return;
  // A moved control paints itself afresh: the bits the system would copy along may be
  // stale (under Wine they were, leaving pieces of captions behind a moved button).
  SetWindowPos(hwnd, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

Size Control::preferredSize(double scale) const {
  // The text as it stands now (a label's text changes with the status).
  std::wstring text = wide(hwnd_ ? this->text() : text_);
  Size measured = measureText(HWND(hwnd_), fontFor(font_, unsigned(scale * 96 + 0.5)), text);
  return sizeAround(measured, scale);
}

// Label.

namespace {
// How the static control draws a wrapping label (SS_LEFT | SS_EDITCONTROL), so the
// measurement matches: breaks between words, and inside a word (or between CJK
// characters) that is wider than the line.
constexpr UINT kWrappedFormat = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS | DT_NOPREFIX;
// A wrapping label asks for no more than this width (96-DPI units); it is as wide as
// its layout makes it and wraps there.
constexpr int kWrapWidth = 360;
}  // namespace

const wchar_t* Label::className() const { return L"STATIC"; }
unsigned long Label::style() const {
  // SS_CENTERIMAGE centres one line vertically; it would also keep the text on one line.
  return wrap_ ? SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL : SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE;
}
Size Label::sizeAround(Size text, double scale) const { return {text.width + scaled(2, scale), text.height}; }

Size Label::preferredSize(double scale) const {
  if (!wrap_) return Control::preferredSize(scale);
  HFONT textFont = fontFor(font(), unsigned(scale * 96 + 0.5));
  Size natural = measureDrawnText(HWND(hwnd_), textFont, wide(text()), 0, DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX);
  int width = std::min(natural.width + scaled(2, scale), scaled(kWrapWidth, scale));
  return {width, heightForWidth(width, scale)};
}

int Label::heightForWidth(int width, double scale) const {
  if (!wrap_) return preferredSize(scale).height;
  HFONT textFont = fontFor(font(), unsigned(scale * 96 + 0.5));
  return measureDrawnText(HWND(hwnd_), textFont, wide(text()), width - scaled(2, scale), kWrappedFormat).height;
}

void Label::setColor(std::optional<Color> color) {
  color_ = color;
  if (hwnd_) InvalidateRect(HWND(hwnd_), nullptr, TRUE);
}

// Line edit.

const wchar_t* LineEdit::className() const { return L"EDIT"; }
unsigned long LineEdit::style() const { return WS_TABSTOP | ES_AUTOHSCROLL | (password_ ? ES_PASSWORD : 0); }
unsigned long LineEdit::exStyle() const { return WS_EX_CLIENTEDGE; }
Size LineEdit::sizeAround(Size text, double scale) const {
  return {std::max(text.width + scaled(12, scale), scaled(120, scale)), text.height + scaled(10, scale)};
}

// Push button.

const wchar_t* PushButton::className() const { return L"BUTTON"; }
unsigned long PushButton::style() const { return WS_TABSTOP | (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON); }
void PushButton::setDefaultLook(bool isDefault) {
  default_ = isDefault;
  if (hwnd_) SendMessageW(HWND(hwnd_), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}
Size PushButton::sizeAround(Size text, double scale) const {
  return {std::max(text.width + scaled(24, scale), scaled(72, scale)), std::max(text.height + scaled(10, scale), scaled(28, scale))};
}
void PushButton::command(int code) {
  if (code == BN_CLICKED) click();
}

// Check box.

const wchar_t* CheckBox::className() const { return L"BUTTON"; }
unsigned long CheckBox::style() const { return WS_TABSTOP | BS_AUTOCHECKBOX; }
Size CheckBox::sizeAround(Size text, double scale) const {
  return {text.width + scaled(22, scale), std::max(text.height, scaled(20, scale))};
}
void CheckBox::created() { setChecked(checked_); }
void CheckBox::saveState() { checked_ = checked(); }
bool CheckBox::checked() const {
  return hwnd_ ? SendMessageW(HWND(hwnd_), BM_GETCHECK, 0, 0) == BST_CHECKED : checked_;
}
void CheckBox::setChecked(bool checked) {
  checked_ = checked;
  if (hwnd_) SendMessageW(HWND(hwnd_), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Drop-down list.

const wchar_t* ComboBox::className() const { return WC_COMBOBOXW; }
unsigned long ComboBox::style() const { return WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST; }
Size ComboBox::sizeAround(Size text, double scale) const {
  int widest = 0;
  for (const std::string& item : items_) {
    widest = std::max(widest, measureText(HWND(hwnd_), fontFor({}, unsigned(scale * 96 + 0.5)), wide(item)).width);
  }
  int height = text.height + scaled(12, scale);
  if (hwnd_) {
    // The closed field is as tall as the control makes it for its font.
    RECT field;
    GetWindowRect(HWND(hwnd_), &field);
    height = int(field.bottom - field.top);
  }
  return {std::max(widest + scaled(34, scale), scaled(120, scale)), height};
}
void ComboBox::setBounds(const Rect& r) {
  // The height a combo box is given is that of its open list, not of its field.
  if (hwnd_) MoveWindow(HWND(hwnd_), r.x, r.y, r.width, r.height + scaled(kListHeight, scale()), TRUE);
}
void ComboBox::created() { setItems(items_); }
void ComboBox::saveState() { current_ = currentIndex(); }
void ComboBox::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  if (!hwnd_) return;
  SendMessageW(HWND(hwnd_), CB_RESETCONTENT, 0, 0);
  for (const std::string& item : items_) {
    SendMessageW(HWND(hwnd_), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(item).c_str()));
  }
  setCurrentIndex(current_);
}
int ComboBox::currentIndex() const {
  return hwnd_ ? int(SendMessageW(HWND(hwnd_), CB_GETCURSEL, 0, 0)) : current_;
}
void ComboBox::setCurrentIndex(int index) {
  current_ = index;
  if (hwnd_) SendMessageW(HWND(hwnd_), CB_SETCURSEL, WPARAM(index), 0);
}

// Progress bar.

const wchar_t* ProgressBar::className() const { return PROGRESS_CLASSW; }
unsigned long ProgressBar::style() const { return 0; }
Size ProgressBar::sizeAround(Size, double scale) const { return {scaled(200, scale), scaled(18, scale)}; }
void ProgressBar::setValue(int percent) {
  if (hwnd_) SendMessageW(HWND(hwnd_), PBM_SETPOS, WPARAM(std::clamp(percent, 0, 100)), 0);
}

}  // namespace tarnel::wingui
