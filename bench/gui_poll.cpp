// The main window's work on the UI thread for one status poll of an account with many
// tunnels: the status record applied to the real window (labels, the virtual table,
// the selection), the layout that follows and the repaint, with a few tunnels
// changing state and every tunnel's traffic growing at every poll, a row selected and the
// table scrolled to the middle.
//   bench_gui_poll [tunnels] [polls]      (under Wine: scripts/wine-run ...)
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/gui/win32/main_window.h"
#include "wingui/wingui.h"

using namespace tarnel;

namespace {

// Runs what is queued for the UI thread, then paints what became invalid.
void settle(HWND window) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

gui::snapshot accountWith(int count) {
  gui::snapshot s;
  s.LoggedIn = true;
  s.Plan = "专业版";
  s.QuotaLimit = "100GB";
  for (int i = 0; i < count; ++i) {
    gui::tunnelState t;
    t.ID = i + 1;
    t.Name = "tunnel-" + std::to_string(i + 1);
    t.Proto = i % 4 == 0 ? "http" : "tcp";
    t.PublicPort = 20000 + i;
    t.LocalAddr = "127.0.0.1:" + std::to_string(8000 + i);
    t.PublicAddr = "203.0.113.7:" + std::to_string(20000 + i);
    t.Domain = i % 4 == 0 ? "site" + std::to_string(i) + ".example.com" : "";
    t.Status = "running";
    t.Conns = 1;
    t.BytesIn = t.BytesOut = 0;
    s.Tunnels.push_back(t);
  }
  return s;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int polls = argc > 2 ? std::atoi(argv[2]) : 200;
  wingui::initialize();
  wingui::TaskRunner tasks;
  gui::mainWindow main(tasks, {[] {}, [] {}, [](wingui::Window*) {}});
  if (Status made = main.create(); !made) {
    std::fprintf(stderr, "%s\n", made.error().text().c_str());
    return 1;
  }
  main.window().show();
  HWND window = HWND(main.window().handle());
  HWND table = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);

  gui::snapshot s = accountWith(count);
  main.applySnapshot(s);
  settle(window);
  // A row in the middle selected and scrolled into view, as a user leaves it.
  const int selected = count / 2;
  LVITEMW state{};
  state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(table, LVM_SETITEMSTATE, WPARAM(selected), reinterpret_cast<LPARAM>(&state));
  SendMessageW(table, LVM_ENSUREVISIBLE, WPARAM(selected), FALSE);
  settle(window);
  const int top = int(SendMessageW(table, LVM_GETTOPINDEX, 0, 0));

  std::vector<double> times;
  for (int poll = 0; poll < polls; ++poll) {
    // Ten tunnels change state, every tunnel's traffic grows (each row's "流量" text
    // changes), and the account's traffic counter moves.
    for (int k = 0; k < 10; ++k) {
      auto& t = s.Tunnels[std::size_t((poll * 37 + k * 101) % count)];
      t.Status = t.Status == "running" ? "error" : "running";
      t.Error = t.Status == "error" ? "节点端口未监听" : "";
    }
    for (auto& t : s.Tunnels) *t.BytesIn += 3 << 20;
    s.QuotaUsed += 1 << 20;
    const auto start = std::chrono::steady_clock::now();
    main.applySnapshot(s);
    settle(window);
    times.push_back(ms(std::chrono::steady_clock::now() - start));
  }
  const int nowTop = int(SendMessageW(table, LVM_GETTOPINDEX, 0, 0));
  const int nowSelected = int(SendMessageW(table, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  std::sort(times.begin(), times.end());
  std::printf("%d tunnels, %d polls: UI thread per poll median %.2f ms, p95 %.2f ms, max %.2f ms\n", count, polls,
              times[times.size() / 2], times[times.size() * 95 / 100], times.back());
  std::printf("selection row %d -> %d, top row %d -> %d\n", selected, nowSelected, top, nowTop);
  return nowSelected == selected && nowTop == top ? 0 : 2;
}
