// Message boxes and the folder picker.
#include <windows.h>

#include <shlobj.h>

#include "wingui/win32/internal.h"

namespace tarnel::wingui {

MessageAnswer messageBox(Window* owner, const std::string& title, const std::string& text, MessageIcon icon,
                         MessageButtons buttons) {
  UINT style = icon == MessageIcon::Information ? MB_ICONINFORMATION
               : icon == MessageIcon::Warning   ? MB_ICONWARNING
               : icon == MessageIcon::Error     ? MB_ICONERROR
               : icon == MessageIcon::Question  ? MB_ICONQUESTION
                                                : 0;
  style |= buttons == MessageButtons::YesNo ? MB_YESNO : buttons == MessageButtons::OkCancel ? MB_OKCANCEL : MB_OK;
  HWND parent = owner ? HWND(owner->handle()) : nullptr;
  // A box owned by a hidden window would open behind everything else.
  if (parent && !IsWindowVisible(parent)) style |= MB_SETFOREGROUND | MB_TOPMOST;
  switch (MessageBoxW(parent, wide(text).c_str(), wide(title).c_str(), style)) {
    case IDYES: return MessageAnswer::Yes;
    case IDNO: return MessageAnswer::No;
    case IDCANCEL: return MessageAnswer::Cancel;
    default: return MessageAnswer::Ok;
  }
}

std::optional<std::string> chooseFolder(Window* owner, const std::string& title) {
  std::wstring caption = wide(title);
  BROWSEINFOW info{};
  info.hwndOwner = owner ? HWND(owner->handle()) : nullptr;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return std::nullopt;
  wchar_t path[MAX_PATH * 4] = {};
  bool ok = SHGetPathFromIDListEx(chosen, path, ARRAYSIZE(path), GPFIDL_DEFAULT);
  CoTaskMemFree(chosen);
  if (!ok) return std::nullopt;
  return utf8(path);
}

}  // namespace tarnel::wingui
