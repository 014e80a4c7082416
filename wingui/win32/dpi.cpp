// Fonts and measurements at the DPI of the monitor a window is on.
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

}  // namespace tarnel::wingui
