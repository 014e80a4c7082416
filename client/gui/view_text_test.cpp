/*
 * Checks the functions of view_text.h with table-driven cases: each case builds a tunnelState or
 * snapshot holding only the fields under test, then compares the returned text or row with the
 * expected one. The cases fix how byteSize rounds, what an older daemon's missing figures show,
 * how status words and quota states become labels, which addresses the context menu uses, and that
 * a selection follows a tunnel by its id rather than by its row. No case shares state with
 * another.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/time.h"
#include "client/gui/daemon_records.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"

namespace tarnel::gui {
namespace {

TEST(CellText, ColumnsAndStatusWords) {
  // The traffic column adds in and out: 1536 + 1048576 bytes is about 1.0015 MB, which rounds to
  // "1.0" and loses its ".0", so the table shows "1 MB".
  tunnelState t{7, "rdp", "tcp", 20001, "127.0.0.1:3389", "r", "example.com", "h:20001", "", "running", "", 3,
                 1536, 1024 * 1024};
  const char* want[] = {"rdp", "TCP", "20001", "127.0.0.1:3389", "h:20001", texts::kRunning, "3", "1 MB",
                        "example.com"};
  // Ties the expected texts to the column headers and widths, so adding a column without a case
  // here stops the build.
  static_assert(std::size(want) == std::size(texts::kColumns) && std::size(want) == std::size(texts::kColumnWidths));
  for (int column = 0; column < 9; ++column) EXPECT_EQ(cellText(t, column), want[column]) << column;
  // Columns outside 0..8 give an empty text instead of failing.
  EXPECT_EQ(cellText(t, 9), "");
  EXPECT_EQ(cellText(t, -1), "");
  // Column 4 prefers the access URL to the public address when both are set.
  t.AccessURL = "https://a.example.com";
  EXPECT_EQ(cellText(t, 4), "https://a.example.com");
  t.AccessURL = t.PublicAddr = "";
  EXPECT_EQ(cellText(t, 4), "");

  // A "running" tunnel stays running even with an error beside it; only "failed" shows its error
  // after the prefix, and an unknown word with no error is shown as it is.
  struct Case {
    std::string status, error, want;
  } cases[] = {
      {"online", "", texts::kOnline},          {"running", "port busy", texts::kRunning}, {"stopped", "", texts::kStopped},
      {"failed", "连接失败", texts::kFailedPrefix + std::string("连接失败")}, {"weird", "", "weird"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    t.Status = c.status;
    t.Error = c.error;
    EXPECT_EQ(cellText(t, 5), c.want) << c.status;
  }
}

// An unknown count or byte figure shows "-", while a known zero shows "0" or "0 B".
TEST(CellText, FiguresOfAnOlderDaemonAreUnknown) {
  struct Case {
    std::optional<std::int64_t> conns, in, out;
    const char *connsText, *trafficText;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "-", "-"},  // a daemon from before the figures
      {0, 0, 0, "0", "0 B"},                                  // known and idle
      {2, 123456, 7890123, "2", "7.6 MB"},                   // in and out together
      {1, 1000, std::nullopt, "1", "-"},                      // half a count is no count
      {1, INT64_MAX, INT64_MAX, "1", "8388608 TB"},          // never wraps around
  };
  for (const Case& c : cases) {
    tunnelState t;
    t.Conns = c.conns, t.BytesIn = c.in, t.BytesOut = c.out;
    EXPECT_EQ(cellText(t, 6), c.connsText) << c.trafficText;
    EXPECT_EQ(cellText(t, 7), c.trafficText) << c.trafficText;
  }
}

// Both "running" and "online" count as running, so five tunnels with two of those give 2/5;
// 1288490189 bytes over 2^30 is about 1.2000, hence "1.2 GB".
TEST(Labels, TrayTipCountsRunningTunnelsAndTodaysTraffic) {
  auto with = [](std::vector<const char*> states, std::optional<std::int64_t> today) {
    snapshot s;
    s.LoggedIn = true;
    for (const char* status : states) s.Tunnels.push_back({.Status = status});
    s.TodayBytes = today;
    return s;
  };
  struct Case {
    snapshot s;
    const char* want;
  } cases[] = {
      {with({"running", "failed", "online", "stopped", "failed"}, 1288490189), "Tarnel 岚渡 · 2/5 条隧道运行中 · 今日 1.2 GB"},
      {with({"running"}, std::nullopt), "Tarnel 岚渡 · 1/1 条隧道运行中"},  // an older daemon
      {with({}, 0), "Tarnel 岚渡 · 暂无隧道 · 今日 0 B"},
      {snapshot{}, "Tarnel 岚渡 · 未登录"},
  };
  for (const Case& c : cases) EXPECT_EQ(trayTip(&c.s), c.want);
  EXPECT_EQ(trayTip(nullptr), "Tarnel 岚渡 · 后台未运行");
}

// 1280 / 1024 is exactly 1.25, the one case where rounding half up and half to even differ.
TEST(Labels, ByteSizesInBase2UnitsWithOneDecimal) {
  constexpr std::int64_t GiB = std::int64_t(1) << 30;
  struct Case {
    std::int64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1280, "1.3 KB"},  // 1.25: half up, as the status page rounds
      {GiB + GiB / 2, "1.5 GB"},
      {10 * GiB, "10 GB"},
      {100 * GiB, "100 GB"},
      {1024 * GiB, "1 TB"},
      {std::int64_t(2.5 * 1024) * 1024 * GiB, "2560 TB"},  // no unit above TB
      {INT64_MAX, "8388608 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(byteSize(c.bytes), c.want) << c.bytes;
}

// The figure comes from QuotaLimitBytes, 0 meaning no cap; when a quota is both expired and used
// up, only the expiry is shown.
TEST(Labels, QuotaAsTheEngineEnforcesIt) {
  constexpr std::int64_t GiB = std::int64_t(1) << 30;
  struct Case {
    bool known;
    std::int64_t used, limit;
    bool expired, blocked;
    const char* want;
  } cases[] = {
      {false, 123456789, 10 * GiB, true, true, "流量：-"},  // the engine did not answer
      {true, GiB + GiB / 2, 10 * GiB, false, false, "流量：1.5 GB / 10 GB"},
      {true, 0, 0, false, false, "流量：0 B / 不限"},
      {true, 5 * GiB, 0, true, false, "流量：5 GB / 不限 · 已过期"},
      {true, 10 * GiB, 10 * GiB, false, true, "流量：10 GB / 10 GB · 已用完"},
      {true, 10 * GiB, 10 * GiB, true, true, "流量：10 GB / 10 GB · 已过期"},
  };
  for (const Case& c : cases) {
    snapshot s;
    s.QuotaKnown = c.known;
    s.QuotaUsed = c.used;
    s.QuotaLimitBytes = c.limit;
    s.QuotaExpired = c.expired;
    s.QuotaBlocked = c.blocked;
    s.QuotaLimit = "100";  // the control plane's text never shows: the engine reads it as no cap
    EXPECT_EQ(quotaText(s), c.want) << c.want;
  }
}

TEST(Labels, PlanAndMessageWithoutValues) {
  snapshot s;
  const std::string noPlan = texts::kPlanPrefix + std::string(texts::kNoValue);
  EXPECT_EQ(planText(s), noPlan);
  s.Message = "拉取配置失败: x";
  EXPECT_EQ(messageText(s), "拉取配置失败: x");
  // The date is that of the offset the time carries, not UTC's.
  s.ExpiresAt = *parseRfc3339("2026-12-31T23:59:59-05:00");
  EXPECT_EQ(planText(s), noPlan + strprintf(texts::kExpiryFormat, "2026-12-31"));
}

TEST(Selection, FollowsTheTunnelAcrossResets) {
  // The before ids {1, 2, 0} and after ids {3, 1, 2} exercise a tunnel that moved down one row.
  std::vector<tunnelState> before(3), after(3);
  before[0].ID = 1, before[1].ID = 2, before[2].ID = 0;
  after[0].ID = 3, after[1].ID = 1, after[2].ID = 2;
  EXPECT_EQ(selectedTunnel(before, 1), 2);
  EXPECT_EQ(selectedTunnel(before, 2), std::nullopt);  // id 0 counts as none
  EXPECT_EQ(selectedTunnel(before, -1), std::nullopt);
  // A row past the end counts as no selection, like -1.
  EXPECT_EQ(selectedTunnel(before, 3), std::nullopt);
  EXPECT_EQ(rowOfTunnel(after, 2), 2);  // moved
  EXPECT_EQ(rowOfTunnel(after, 9), std::nullopt);
  EXPECT_EQ(rowOfTunnel(after, std::nullopt), std::nullopt);
}

TEST(Selection, FollowsTheTunnelByIdAndClearsWhenItIsGone) {
  auto rows = [](std::vector<std::int64_t> ids) {
    std::vector<tunnelState> out(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) out[i].ID = ids[i];
    return out;
  };
  struct Case {
    std::vector<std::int64_t> before;
    int current;
    std::vector<std::int64_t> after;
    int want;
  } cases[] = {
      {{1, 2}, 1, {1, 2}, 1},      // same row
      {{1, 2}, 1, {3, 1, 2}, 2},   // a tunnel ahead of it: it follows
      {{1, 2, 3}, 2, {3}, 0},      // rows above it went away
      {{1, 2}, 0, {2}, -1},        // deleted: its neighbour that moved up is not selected
      {{1, 2}, 1, {1}, -1},        // gone from the end
      {{1, 2}, -1, {2, 1}, -1},    // nothing selected
      {{1, 0}, 1, {0, 1}, -1},     // id 0 counts as nothing
  };
  for (const Case& c : cases) EXPECT_EQ(rowToSelect(rows(c.before), c.current, rows(c.after)), c.want) << c.current;
}

// publicAddress returns the access URL when there is one, else the public address; browserAddress
// needs an http or https protocol, in any case, and a web URL or a domain.
TEST(ViewText, AddressesOfTheContextMenu) {
  struct Case {
    const char *proto, *access, *publicAddr, *domain, *copied, *browser;
  } cases[] = {
      {"tcp", "", "1.2.3.4:20001", "", "1.2.3.4:20001", ""},
      {"tcp", "", "1.2.3.4:20001", "a.example.com", "1.2.3.4:20001", ""},  // no browser for TCP
      {"http", "http://a.example.com", "1.2.3.4:20002", "a.example.com", "http://a.example.com", "http://a.example.com"},
      {"HTTPS", "", "", "b.example.com", "", "https://b.example.com"},  // made of the domain
      {"http", "", "1.2.3.4:20003", "", "1.2.3.4:20003", ""},         // nothing a browser can open
      {"http", "file:///c:/x", "", "", "file:///c:/x", ""},            // only web addresses
  };
  for (const Case& c : cases) {
    tunnelState t;
    t.Proto = c.proto, t.AccessURL = c.access, t.PublicAddr = c.publicAddr, t.Domain = c.domain;
    EXPECT_EQ(publicAddress(t), c.copied) << c.proto << " " << c.access;
    EXPECT_EQ(browserAddress(t), c.browser) << c.proto << " " << c.access;
  }
}

}  // namespace
}  // namespace tarnel::gui
