// Fonts and measurements at the DPI of the monitor a window is on.
#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "platform/win_text.h"
#include "wingui/win32/internal.h"

namespace tarnel::wingui {

std::wstring wide(const std::string& utf8) { return platform::widen(utf8); }
std::string utf8(const std::wstring& text) { return platform::narrow(text); }

unsigned dpiOf(HWND hwnd) {
  // GetDpiForWindow exists from Windows 10 1607; resolved at run time so older
  // systems (and Wine builds without it) fall back to the screen's DPI.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow && hwnd) {
    if (UINT dpi = getDpiForWindow(hwnd)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? unsigned(dpi) : 96;
}

HFONT fontFor(Font font, unsigned dpi) {
  static std::map<std::tuple<int, bool, unsigned>, HFONT> cache;
  auto key = std::make_tuple(font.points, font.bold, dpi);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(font.points, int(dpi), 72);
  lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(lf.lfFaceName, L"Microsoft YaHei UI");
  HFONT handle = CreateFontIndirectW(&lf);
  cache[key] = handle;
  return handle;
}

Size measureText(HWND hwnd, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE extent{0, 0};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {int(extent.cx), int(metrics.tmHeight)};
}

Size measureDrawnText(HWND hwnd, HFONT font, const std::wstring& text, int width, UINT format) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, std::max(width, 1), 0};
  // DrawText measures an empty text as nothing; a line's height is what a label needs.
  std::wstring measured = text.empty() ? L" " : text;
  DrawTextW(dc, measured.c_str(), int(measured.size()), &box, format | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {int(box.right - box.left), int(box.bottom - box.top)};
}

int iconMetric(int metric, unsigned dpi) {
  // GetSystemMetrics answers at the DPI the process is aware of (the system DPI under
  // the manifest's dpiAware, already scaled), so only a per-DPI query may scale.
  using ForDpiFn = int(WINAPI*)(int, UINT);
  static auto forDpi = user32Function<ForDpiFn>("GetSystemMetricsForDpi");
  if (forDpi) {
    if (int size = forDpi(metric, dpi); size > 0) return size;
  }
  return GetSystemMetrics(metric);
}

HICON loadIcon(const Icon& icon, int size) {
  // Without LR_SHARED, so that each load is a copy of its own to destroy. LoadImage takes
  // the group's image nearest to the size, as it does for an .ico file.
  return HICON(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon.resourceId()), IMAGE_ICON, size, size, 0));
}

}  // namespace tarnel::wingui
