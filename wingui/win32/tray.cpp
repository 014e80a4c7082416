// The notification-area icon with its tooltip, right-click menu and balloon.
#include <windows.h>

#include <shellapi.h>

#include "platform/win_text.h"
#include "wingui/win32/internal.h"

namespace tarnel::wingui {

namespace {
constexpr UINT kIconId = 1;
constexpr UINT kFirstMenuId = 100;

// The record that names our one icon of `owner` to the shell.
NOTIFYICONDATAW iconData(void* owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = HWND(owner);
  data.uID = kIconId;
  return data;
}

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
}  // namespace

void copyCut(wchar_t* field, std::size_t size, const std::wstring& text) {
  if (size == 0) return;
  std::size_t length = text.size();
  const bool cut = length > size - 1;
  if (cut) {
    length = size - 2;  // room for "…"
    // A pair split here would leave half a character.
    if (length > 0 && isHighSurrogate(text[length - 1])) --length;
  }
  text.copy(field, length);
  if (cut) field[length++] = L'\u2026';
  field[length] = L'\0';
}

NotifyIcon::NotifyIcon() : sent_(std::make_unique<NotifyIconRecord>()) {}

NotifyIcon::~NotifyIcon() { dispose(); }

bool NotifyIcon::tellShell(unsigned message, const void* data) {
  const auto& record = *static_cast<const NOTIFYICONDATAW*>(data);
  sent_->last = record;
  sent_->lastMessage = message;
  if (record.uFlags & NIF_INFO) {
    sent_->lastBalloon = record;
    ++sent_->balloons;
  }
  return Shell_NotifyIconW(message, const_cast<NOTIFYICONDATAW*>(&record));
}

Status NotifyIcon::create(Window& owner) {
  if (!owner.handle()) return Error("Shell_NotifyIcon: the window does not exist");
  owner_ = &owner;
  ownerHwnd_ = owner.handle();
  owner.tray_ = this;
  return add();
}

Status NotifyIcon::add() {
  // Everything the icon has so far, so that after a restart of the shell it comes back
  // as it was.
  NOTIFYICONDATAW data = iconData(ownerHwnd_);
  data.uFlags = NIF_MESSAGE | NIF_STATE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = HICON(icon_);
  copyCut(data.szTip, ARRAYSIZE(data.szTip), tip_);
  data.dwState = shown_ ? 0 : NIS_HIDDEN;
  data.dwStateMask = NIS_HIDDEN;
  if (!tellShell(NIM_ADD, &data)) return platform::lastWindowsError("Shell_NotifyIcon");
  added_ = true;
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = tellShell(NIM_SETVERSION, &data);
  return {};
}

void NotifyIcon::update(unsigned flags) {
  if (!added_) return;
  NOTIFYICONDATAW data = iconData(ownerHwnd_);
  data.uFlags = flags | NIF_STATE | NIF_SHOWTIP;
  data.hIcon = HICON(icon_);
  copyCut(data.szTip, ARRAYSIZE(data.szTip), tip_);
  data.dwState = shown_ ? 0 : NIS_HIDDEN;
  data.dwStateMask = NIS_HIDDEN;
  tellShell(NIM_MODIFY, &data);
}

Status NotifyIcon::setIcon(const Icon& icon) {
  if (!added_) return Error("Shell_NotifyIcon: the tray icon does not exist");
  HICON loaded = loadIcon(icon, iconMetric(SM_CXSMICON, dpiOf(HWND(ownerHwnd_))));
  if (!loaded) return platform::lastWindowsError("LoadImage");
  HICON old = HICON(icon_);
  icon_ = loaded;
  update(NIF_ICON);
  if (old) DestroyIcon(old);  // the shell has its own copy of the new one
  return {};
}

void NotifyIcon::setToolTip(const std::string& text) {
  std::wstring tip = wide(text);
  if (tip == tip_) return;  // a poll every few seconds mostly brings the same tip
  tip_ = std::move(tip);
  update(NIF_TIP);
}

void NotifyIcon::addMenuItem(const std::string& text, std::function<void()> onChosen) {
  menu_.emplace_back(text, std::move(onChosen));
}

void NotifyIcon::setVisible(bool shown) {
  shown_ = shown;
  update(icon_ ? NIF_ICON | NIF_TIP : NIF_TIP);
}

void NotifyIcon::showBalloon(const std::string& title, const std::string& text, BalloonIcon icon) {
  if (!added_) return;
  NOTIFYICONDATAW data = iconData(ownerHwnd_);
  data.uFlags = NIF_INFO;
  copyCut(data.szInfoTitle, ARRAYSIZE(data.szInfoTitle), wide(title));
  copyCut(data.szInfo, ARRAYSIZE(data.szInfo), wide(text));
  data.dwInfoFlags = icon == BalloonIcon::Info      ? NIIF_INFO
                     : icon == BalloonIcon::Warning ? NIIF_WARNING
                     : icon == BalloonIcon::Error   ? NIIF_ERROR
                                                    : NIIF_NONE;
  tellShell(NIM_MODIFY, &data);
}

void NotifyIcon::dispose() {
  if (added_) {
    NOTIFYICONDATAW data = iconData(ownerHwnd_);
    tellShell(NIM_DELETE, &data);
    added_ = false;
  }
  if (owner_ && owner_->tray_ == this) owner_->tray_ = nullptr;
  owner_ = nullptr;
  if (icon_) DestroyIcon(HICON(icon_));
  icon_ = nullptr;
}

void NotifyIcon::showMenu() {
  HMENU menu = CreatePopupMenu();
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    AppendMenuW(menu, MF_STRING, kFirstMenuId + i, wide(menu_[i].first).c_str());
  }
  POINT at;
  GetCursorPos(&at);
  // Without this the menu does not close when the user clicks elsewhere.
  SetForegroundWindow(HWND(owner_->handle()));
  UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                    HWND(owner_->handle()), nullptr));
  // ... and without this a second right-click may open it and close it at once.
  PostMessageW(HWND(owner_->handle()), WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen >= kFirstMenuId && chosen - kFirstMenuId < menu_.size() && menu_[chosen - kFirstMenuId].second) {
    menu_[chosen - kFirstMenuId].second();
  }
}

std::intptr_t NotifyIcon::message(std::uintptr_t, std::intptr_t lp) {
  // NOTIFYICON_VERSION_4: the event is in the low word.
  switch (LOWORD(lp)) {
    case WM_CONTEXTMENU:
      showMenu();
      break;
    case WM_RBUTTONUP:
      // Shells without version 4 send only the mouse message.
      if (!version4_) showMenu();
      break;
    case NIN_BALLOONUSERCLICK:
      if (onBalloonClicked) onBalloonClicked();
      break;
  }
  return 0;
}

}  // namespace tarnel::wingui
