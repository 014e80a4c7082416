/*
 * Drives other processes' windows through Win32. Windows are found by enumerating top-level or
 * child windows, with a context struct passed through LPARAM. Text is read and set with WM_GETTEXT
 * and WM_SETTEXT. Clicks and keys are posted to the target's queue, so the caller does not wait
 * for the other process and must poll for the effect. List-view messages that take pointers go
 * through RemoteBuffer, memory committed inside the list's own process, because the control reads
 * and writes those structures in its own address space. Further helpers poll, read the clipboard
 * and count processes by image name.
 */
#include "tests/gui/desktop.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <string_view>
#include <thread>

#include "platform/win_text.h"

namespace tarnel::guitest {

using platform::narrow;
using platform::widen;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // done is checked before the deadline, so a condition already true returns at once. With limit
  // 250 ms, checks happen near 0, 100, 200 and 300 ms, and the one at 300 decides.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

namespace {
std::string classOf(HWND hwnd) {
  // Zero-filled so a failed call yields an empty string; longer class names are cut to 255
  // characters.
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return narrow(name);
}

// EnumWindows context: the pid, class and title searched for, and the window found.
struct Search {
  DWORD pid;
  std::string className, title;
  HWND found = nullptr;
};

BOOL CALLBACK matchTop(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // pid and exact title must both match. Returning TRUE goes on enumerating, while FALSE stops at
  // the first match. An empty title matches windows without text, which popupMenuOf relies on.
  if (pid != s->pid || textOf(hwnd) != s->title) return TRUE;
  if (!s->className.empty() && classOf(hwnd) != s->className) return TRUE;
  s->found = hwnd;
  return FALSE;
}

// Memory in another process for the list view's structures, freed on scope exit.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND owner, std::size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner, &pid);
    // address_ is an address in the list's process. It is only used through
    // Read/WriteProcessMemory and in messages to that process's windows.
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    // With MEM_RELEASE, the size must be 0 and the whole allocation is freed.
    VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    CloseHandle(process_);
  }
  // Pointer arithmetic only; the address is never dereferenced here.
  char* at(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
  void write(std::size_t offset, const void* data, std::size_t n) const {
    WriteProcessMemory(process_, at(offset), data, n, nullptr);
  }
  void read(std::size_t offset, void* data, std::size_t n) const {
    ReadProcessMemory(process_, at(offset), data, n, nullptr);
  }

 private:
  HANDLE process_;
  void* address_;
  std::size_t size_;
};
}  // namespace

HWND topWindow(DWORD pid, const std::string& className, const std::string& title) {
  Search s{pid, className, title};
  EnumWindows(matchTop, reinterpret_cast<LPARAM>(&s));
  // The first match in the order EnumWindows reports, or null.
  return s.found;
}

std::vector<HWND> children(HWND parent, const std::string& className) {
  std::pair<std::vector<HWND>, std::string> found{{}, className};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<std::pair<std::vector<HWND>, std::string>*>(lp);
        // EnumChildWindows visits all descendants, not only direct children. Classes are compared
        // case-insensitively, so "edit" matches "Edit". An empty class collects every descendant.
        if (f->second.empty() || CompareStringOrdinal(widen(classOf(hwnd)).c_str(), -1, widen(f->second).c_str(), -1,
                                                      TRUE) == CSTR_EQUAL) {
          f->first.push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.first;
}

std::string textOf(HWND hwnd) {
  wchar_t buffer[4096] = {};
  // SMTO_ABORTIFHUNG and the 5 s cap keep a hung target from blocking the test. The zeroed buffer
  // gives "" on timeout, and text is cut to 4095 characters.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
  return narrow(buffer);
}

namespace {
// A button's text without its mnemonic: "登录(&L)" is "登录".
std::string withoutMnemonic(const std::string& text) {
  auto at = text.rfind("(&");
  // Strips only a trailing "(&X)" with one character after '&': at + 4 equals the size for "(",
  // "&", that character and ")". So "Save(&S)" gives "Save", while "Save(&S) now" stays as it is.
  if (at != std::string::npos && at + 4 == text.size() && text.back() == ')') return text.substr(0, at);
  return text;
}
}  // namespace

HWND childWithText(HWND parent, const std::string& text, bool prefix) {
  for (HWND child : children(parent)) {
    const std::string shown = textOf(child);
    // Both the shown and the stripped text are tried, so callers may pass either form. The first
    // child in enumeration order wins.
    for (const std::string& t : {shown, withoutMnemonic(shown)}) {
      if (prefix ? t.starts_with(text) : t == text) return child;
    }
  }
  return nullptr;
}

std::string staticTexts(HWND parent) {
  std::string all;
  // Every text ends with "\n", including the last one; with no static children the result is
  // empty.
  for (HWND child : children(parent, "Static")) all += textOf(child) + "\n";
  return all;
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  // Searching again from one past each match counts overlaps: "aa" occurs twice in "aaa". An empty
  // part is counted text.size() + 1 times.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string formatHead(const char* format) {
  const std::string_view f = format;
  // With no '%', find gives npos and the whole format is returned. For example, "pid %d exited"
  // gives "pid ".
  return std::string(f.substr(0, f.find('%')));
}

void setText(HWND control, const std::string& text) {
  std::wstring w = widen(text);
  // The system marshals WM_SETTEXT's string across processes, so a local buffer works here, unlike
  // the list-view messages below.
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

void click(HWND button) {
  // Sends BN_CLICKED to the parent as the button itself would. The focus does not move, unlike
  // with clickWithMouse.
  PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void clickWithMouse(HWND control) {
  RECT r;
  GetClientRect(control, &r);
  // The centre of the client area: an 80x24 control is pressed at (40, 12).
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(control, WM_LBUTTONUP, 0, at);
}

HWND focusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

void pressKey(HWND control, UINT key) {
  PostMessageW(control, WM_KEYDOWN, key, 1);
  // The repeat count is 1. For the key-up, bits 30 and 31 are set (the key was down and is being
  // released), as a real keyboard sets them.
  PostMessageW(control, WM_KEYUP, key, 1 | (3u << 30));
}

bool answers(HWND window, std::chrono::milliseconds limit) {
  DWORD_PTR result = 0;
  // WM_NULL does nothing. A thread the system deems hung fails at once, and a timeout or failure
  // returns zero, which becomes false.
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, UINT(limit.count()), &result) != 0;
}

std::string clipboardText() {
  std::string text;
  // Up to 20 tries 50 ms apart, about one second, while another process holds the clipboard.
  for (int attempt = 0; attempt < 20 && !OpenClipboard(nullptr); ++attempt) Sleep(50);
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = narrow(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

HWND popupMenuOf(DWORD pid) {
  // "#32768" is the system class of pop-up menus, which have no title. topWindow also finds hidden
  // ones, hence the visibility check.
  HWND menu = topWindow(pid, "#32768", "");
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}

int rowCount(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

std::string cell(HWND list, int row, int column) {
  constexpr std::size_t kChars = 512;
  // The remote buffer holds an LVITEMW followed by room for 512 wide characters. pszText points
  // into that second part, so the list writes the text inside its own process.
  RemoteBuffer remote(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
  LVITEMW item{};
  item.iSubItem = column;
  item.cchTextMax = kChars;
  item.pszText = reinterpret_cast<LPWSTR>(remote.at(sizeof(LVITEMW)));
  remote.write(0, &item, sizeof item);
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(remote.at(0)));
  wchar_t text[kChars] = {};
  // The last wchar_t is not read and stays zero, so the text ends even when all 512 characters are
  // filled.
  remote.read(sizeof(LVITEMW), text, sizeof text - sizeof(wchar_t));
  return narrow(text);
}

int stringWidth(HWND list, const std::string& text) {
  const std::wstring wide = widen(text);
  RemoteBuffer remote(list, (wide.size() + 1) * sizeof(wchar_t));
  // The terminator is copied too, because the list measures the string at that address in its own
  // memory.
  remote.write(0, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return int(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(remote.at(0))));
}

// A start of -1 searches from the first row; the result is -1 when no row is selected.
int selectedRow(HWND list) { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

void selectRow(HWND list, int row) {
  RemoteBuffer remote(list, sizeof(LVITEMW));
  LVITEMW item{};
  // stateMask names the bits to change, and state sets both selected and focused.
  item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
  remote.write(0, &item, sizeof item);
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(remote.at(0)));
}

namespace {
// The middle of a row's first cell, in the list's client pixels.
LPARAM rowPoint(HWND list, int row) {
  RemoteBuffer remote(list, sizeof(RECT));
  // For LVM_GETITEMRECT, left carries the LVIR_LABEL request in, and the control overwrites the
  // RECT with the label's bounds.
  RECT cell{LVIR_LABEL, 0, 0, 0};
  remote.write(0, &cell, sizeof cell);
  SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(remote.at(0)));
  remote.read(0, &cell, sizeof cell);
  // For example, a label at (10, 20)-(110, 38) is clicked at (60, 29).
  return MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
}
}  // namespace

void clickRow(HWND list, int row) {
  LPARAM at = rowPoint(list, row);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
}

void doubleClickRow(HWND list, int row) {
  // A double click arrives as down, up, double-click and up; clickRow posts the first pair.
  clickRow(list, row);
  LPARAM at = rowPoint(list, row);
  PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
}

int processCount(const std::string& imageName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // Only the bare image name is compared, without case, so "TARNELD.EXE" counts for
    // "tarneld.exe".
    if (CompareStringOrdinal(entry.szExeFile, -1, widen(imageName).c_str(), -1, TRUE) == CSTR_EQUAL) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace tarnel::guitest
