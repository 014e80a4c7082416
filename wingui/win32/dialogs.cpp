// Message boxes, pop-up menus, the clipboard, the browser, the folder picker and the save dialog.
#include <windows.h>

#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/web_link.h"
#include "platform/win_text.h"
#include "wingui/win32/internal.h"

namespace tarnel::wingui {

MessageAnswer messageBox(Window* owner, const std::string& title, const std::string& text, MessageIcon icon,
                         MessageButtons buttons) {
  UINT style = icon == MessageIcon::Information ? MB_ICONINFORMATION
               : icon == MessageIcon::Warning   ? MB_ICONWARNING
               : icon == MessageIcon::Error     ? MB_ICONERROR
               : icon == MessageIcon::Question  ? MB_ICONQUESTION
                                                : 0;
  style |= buttons == MessageButtons::YesNo         ? MB_YESNO
           : buttons == MessageButtons::OkCancel    ? MB_OKCANCEL
           : buttons == MessageButtons::YesNoCancel ? MB_YESNOCANCEL
                                                    : MB_OK;
  HWND parent = owner ? HWND(owner->handle()) : nullptr;
  if (owner) owner->saveFocus();  // the box disables its owner, which loses the focus
  // A box owned by a hidden window would open behind everything else.
  if (parent && !IsWindowVisible(parent)) style |= MB_SETFOREGROUND | MB_TOPMOST;
  switch (MessageBoxW(parent, wide(text).c_str(), wide(title).c_str(), style)) {
    case IDYES: return MessageAnswer::Yes;
    case IDNO: return MessageAnswer::No;
    case IDCANCEL: return MessageAnswer::Cancel;
    default: return MessageAnswer::Ok;
  }
}

int popupMenu(Window& owner, const std::vector<std::string>& items, int x, int y) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Command ids start at 1: TrackPopupMenu returns 0 when nothing was chosen.
    if (items[i].empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, MF_STRING, UINT_PTR(i + 1), wide(items[i]).c_str());
    }
  }
  HWND hwnd = HWND(owner.handle());
  // The menu closes when the user clicks elsewhere only while its owner is in front.
  SetForegroundWindow(hwnd);
  int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0, hwnd, nullptr));
  DestroyMenu(menu);
  return chosen - 1;
}

Status setClipboardText(Window& owner, const std::string& text) {
  std::wstring w = wide(text);
  const std::size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return platform::lastWindowsError("GlobalAlloc");
  std::memcpy(GlobalLock(memory), w.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(HWND(owner.handle()))) {
    GlobalFree(memory);
    return platform::lastWindowsError("OpenClipboard");
  }
  EmptyClipboard();
  // The clipboard owns the memory once SetClipboardData took it.
  const bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  const DWORD error = GetLastError();
  CloseClipboard();
  if (taken) return {};
  GlobalFree(memory);
  return platform::windowsError("SetClipboardData", error);
}

Status openInBrowser(const std::string& url) {
  // Only web addresses: a file path or another scheme would run something instead, and
  // a quote or a blank could make a browser's command line of what follows it.
  auto link = webLink(url);
  if (!link) return link.error();
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide(*link).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return platform::windowsError("ShellExecute", DWORD(result));
  return {};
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

std::optional<std::string> chooseSaveFile(Window* owner, const std::string& title, const std::string& startFolder,
                                          const std::string& fileName, const std::string& typeName,
                                          const std::string& extension) {
  // The filter is pairs of NUL-terminated texts, ended by one more NUL.
  const std::wstring pattern = L"*." + wide(extension);
  std::wstring filter = wide(typeName) + L" (" + pattern + L")";
  filter += L'\0';
  filter += pattern;
  filter += L'\0';
  filter += L'\0';
  const std::wstring caption = wide(title), folder = wide(startFolder), defaultExtension = wide(extension);
  std::vector<wchar_t> path(32 * 1024, L'\0');  // room for a long path
  const std::wstring name = wide(fileName);
  std::copy(name.begin(), name.begin() + std::min(name.size(), path.size() - 1), path.begin());

  OPENFILENAMEW info{};
  info.lStructSize = sizeof info;
  info.hwndOwner = owner ? HWND(owner->handle()) : nullptr;
  info.lpstrFilter = filter.c_str();
  info.lpstrFile = path.data();
  info.nMaxFile = DWORD(path.size());
  info.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  info.lpstrTitle = caption.c_str();
  info.lpstrDefExt = defaultExtension.c_str();
  // NOCHANGEDIR: the dialog would otherwise leave the process in the chosen folder.
  info.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (owner) owner->saveFocus();  // the dialog disables its owner, which loses the focus
  if (!GetSaveFileNameW(&info)) return std::nullopt;
  return utf8(path.data());
}

}  // namespace tarnel::wingui
