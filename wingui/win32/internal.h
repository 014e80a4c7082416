// What the toolkit's Win32 files share; not part of its interface.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "wingui/wingui.h"

namespace tarnel::wingui {

// Messages of our own.
inline constexpr UINT kRunQueued = WM_APP + 1;   // to the queue window: run what was posted
inline constexpr UINT kTrayMessage = WM_APP + 2;  // from the shell: tray icon events
inline constexpr UINT kRelayout = WM_APP + 3;     // to a window of ours: its content changed
// Sent to every top-level window when the shell (Explorer) has started again.
UINT taskbarCreatedMessage();

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

// The DPI of a window (the monitor's, under per-monitor awareness).
unsigned dpiOf(HWND hwnd);
// The UI font at this size and DPI; cached for the life of the process.
HFONT fontFor(Font font, unsigned dpi);
// The size of `text` drawn in `font`, in pixels.
Size measureText(HWND hwnd, HFONT font, const std::wstring& text);
// The size of `text` drawn by DrawTextW with `format`, broken into lines no wider than
// `width` when the format has DT_WORDBREAK.
Size measureDrawnText(HWND hwnd, HFONT font, const std::wstring& text, int width, UINT format);
// `icon` at this size in pixels, the caller's to destroy; null with the error left in
// GetLastError.
HICON loadIcon(const Icon& icon, int size);
// An icon metric (SM_CXICON, SM_CXSMICON) at this DPI, whatever awareness is in force.
int iconMetric(int metric, unsigned dpi);

// A user32 function that older systems (or Wine) may lack, resolved at run time;
// null when it is missing. The detour through void(*)() is the cast GCC accepts
// between unrelated function types.
template <class Fn>
Fn user32Function(const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Ends a nested message loop of a modal dialog when `done` becomes true.
void runLoopUntil(const bool& done);

// What a NotifyIcon last handed to Shell_NotifyIcon: the last record of any kind, and
// the last balloon (NIF_INFO) with how many it showed.
struct NotifyIconRecord {
  NOTIFYICONDATAW last{}, lastBalloon{};
  DWORD lastMessage = 0;
  int balloons = 0;
};

// Copies `text` into a fixed field of `size` characters (the terminating zero
// included); a text too long is cut between characters, never inside a surrogate pair,
// and ends in "…".
void copyCut(wchar_t* field, std::size_t size, const std::wstring& text);

struct Internals {
  static LRESULT dispatch(Window& w, UINT msg, WPARAM wp, LPARAM lp) { return LRESULT(w.handle(msg, wp, lp)); }
  static void attach(Control& c, Window& w) { c.window_ = &w; }
  static void bind(Window& w, HWND hwnd) { w.hwnd_ = hwnd; }
};

}  // namespace tarnel::wingui
