// Message boxes and the folder picker.
#include <windows.h>

#include <objbase.h>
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

namespace {
// Opens the picker at the folder named by `data` (a wide path) once it is ready.
int CALLBACK pickerEvent(HWND picker, UINT event, LPARAM, LPARAM data) {
  if (event == BFFM_INITIALIZED && data) SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}
}  // namespace

std::optional<std::string> chooseFolder(Window* owner, const std::string& title, const std::string& startFolder) {
  // The picker's new style needs COM in a single-threaded apartment on this thread;
  // initialize() sets that up, and this keeps a thread that lacks it working.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring caption = wide(title), start = wide(startFolder);
  BROWSEINFOW info{};
  info.hwndOwner = owner ? HWND(owner->handle()) : nullptr;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = pickerEvent;
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  std::optional<std::string> path;
  if (chosen) {
    wchar_t buffer[MAX_PATH * 4] = {};
    if (SHGetPathFromIDListEx(chosen, buffer, ARRAYSIZE(buffer), GPFIDL_DEFAULT)) path = utf8(buffer);
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return path;
}

}  // namespace tarnel::wingui
