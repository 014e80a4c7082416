// The daemon writes the status record and the tunnel check; the desktop client reads
// them with declarations of its own. Every value the daemon sends, odd texts included,
// must come back from the client's reader as it was sent.
#include <gtest/gtest.h>

#include <limits>

#include "client/gui/daemon_records.h"
#include "client/ui/ui.h"

namespace tarnel {
namespace {

// The routes are called directly, so this address is only passed to them and put in the request;
// nothing connects to it.
const std::string kAddr = "127.0.0.1:18090";

// The answer the daemon's routes give, its slow work run here.
std::string served(const ui::Hooks& hooks, const std::string& target) {
  // A GET carrying the same address and empty other fields. When the route defers its work in
  // later, that work runs here with an empty argument and its result replaces the first response.
  ui::Routes routes(hooks, kAddr);
  ui::Response r = routes.route({"GET", target, kAddr, "", "", ""});
  if (r.later) r = r.later({});
  // A status other than 200 is reported, but the body is still returned for the decoder to try.
  EXPECT_EQ(r.status, 200) << r.text();
  return std::string(r.text());
}

// Every field gets a value at an edge: Chinese text, an IPv6 link-local address with a zone, port
// 65535, a URL with & and quotes. The odd text goes into the name and the error.
agent::TunnelState tunnel(std::int64_t id, const std::string& odd) {
  agent::TunnelState t;
  t.ID = id;
  t.Name = "家里的 NAS " + odd;
  t.Proto = "UDP";
  t.PublicPort = 65535;
  t.LocalAddr = "[fe80::1%eth0]:53";
  t.RelayAddr = "relay.example:443";
  t.Domain = "nas.example.com";
  t.PublicAddr = "relay.example:65535";
  t.AccessURL = "https://nas.example.com/?a=1&b=\"2\"";
  t.Status = "failed";
  t.Error = "gost 未能在节点上开放端口: " + odd;
  return t;
}

TEST(StatusRecord, EveryValueTheDaemonWritesTheDesktopClientReadsBack) {
  // Quotes, backslashes, markup with an entity, newline and tab, a right-to-left override, a
  // character outside the BMP and the control byte 0x01. A JSON writer and reader must escape or
  // carry each one unchanged.
  const std::string odd = "\"quoted\" \\back\\ <b>&amp;</b>\n\ttab \u202e\U0001F600 \x01";
  agent::Snapshot s;
  s.LoggedIn = true;
  s.Plan = "专业版 " + odd;
  // The fraction .25 and the offset +08:00 must both survive. They are compared apart below, as
  // nanos 250000000 and offsetSeconds 28800.
  s.ExpiresAt = *parseRfc3339("2026-12-31T23:59:59.25+08:00");
  // The int64 maximum, 9223372036854775807, is past the range a double holds exactly, so a reader
  // that went through double would change it.
  s.BandwidthMbps = std::numeric_limits<std::int64_t>::max();
  s.QuotaName = "q-" + odd;
  // 1610612736 is 1.5 GiB and 10737418240 is 10 GiB, the second beyond 32 bits.
  s.QuotaUsed = 1610612736;
  s.QuotaLimit = "10GB " + odd;
  s.QuotaKnown = true;
  s.QuotaLimitBytes = 10737418240;
  s.QuotaActive = true;
  s.QuotaExpired = true;
  s.QuotaBlocked = true;
  s.GostRunning = true;
  s.TodayBytes = std::numeric_limits<std::int64_t>::max();
  // Ids of int64 maximum and -7 carry both the top of the range and a negative id.
  s.Tunnels = std::make_shared<const std::vector<agent::TunnelState>>(
      std::vector{tunnel(std::numeric_limits<std::int64_t>::max(), odd), tunnel(-7, "")});
  // Figures for the first tunnel; the second has none read and goes out as zeros.
  agent::TunnelFigures figures;
  figures.conns = 3;
  figures.bytesIn = std::numeric_limits<std::int64_t>::max();
  figures.bytesOut = 5368709120;
  // The loop below reads (*s.Figures)[i] for every tunnel, so this vector must be as long as the
  // tunnel list.
  s.Figures = std::make_shared<const std::vector<agent::TunnelFigures>>(std::vector{figures, agent::TunnelFigures{}});
  s.LastSync = *parseRfc3339("2026-12-17T10:00:00Z");
  s.Message = "拉取配置失败: " + odd;

  ui::Hooks hooks;
  hooks.snapshot = [&] { return s; };
  auto read = gui::decodeSnapshot(served(hooks, "/api/status"));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->LoggedIn, s.LoggedIn);
  EXPECT_EQ(read->Plan, s.Plan);
  // Compared by parts, so a reader that turned the time into UTC would fail on the offset.
  EXPECT_EQ(read->ExpiresAt.unixSeconds, s.ExpiresAt.unixSeconds);
  EXPECT_EQ(read->ExpiresAt.nanos, s.ExpiresAt.nanos);
  EXPECT_EQ(read->ExpiresAt.offsetSeconds, s.ExpiresAt.offsetSeconds);
  EXPECT_EQ(read->BandwidthMbps, s.BandwidthMbps);
  EXPECT_EQ(read->QuotaUsed, s.QuotaUsed);
  EXPECT_EQ(read->QuotaLimit, s.QuotaLimit);
  EXPECT_EQ(read->QuotaKnown, s.QuotaKnown);
  EXPECT_EQ(read->QuotaLimitBytes, s.QuotaLimitBytes);
  EXPECT_EQ(read->QuotaActive, s.QuotaActive);
  EXPECT_EQ(read->QuotaExpired, s.QuotaExpired);
  EXPECT_EQ(read->QuotaBlocked, s.QuotaBlocked);
  EXPECT_EQ(read->GostRunning, s.GostRunning);
  EXPECT_EQ(read->TodayBytes, s.TodayBytes);
  EXPECT_EQ(read->Message, s.Message);
  // Fatal here so the loop cannot index read->Tunnels past its end.
  ASSERT_EQ(read->Tunnels.size(), s.Tunnels->size());
  for (std::size_t i = 0; i < s.Tunnels->size(); ++i) {
    const agent::TunnelState& sent = (*s.Tunnels)[i];
    // The client's own declaration, gui::tunnelState, is checked field by field against the
    // daemon's agent::TunnelState.
    const gui::tunnelState& got = read->Tunnels[i];
    EXPECT_EQ(got.ID, sent.ID) << i;
    EXPECT_EQ(got.Name, sent.Name) << i;
    EXPECT_EQ(got.Proto, sent.Proto) << i;
    EXPECT_EQ(got.PublicPort, sent.PublicPort) << i;
    EXPECT_EQ(got.LocalAddr, sent.LocalAddr) << i;
    EXPECT_EQ(got.RelayAddr, sent.RelayAddr) << i;
    EXPECT_EQ(got.Domain, sent.Domain) << i;
    EXPECT_EQ(got.PublicAddr, sent.PublicAddr) << i;
    EXPECT_EQ(got.AccessURL, sent.AccessURL) << i;
    EXPECT_EQ(got.Status, sent.Status) << i;
    EXPECT_EQ(got.Error, sent.Error) << i;
    const agent::TunnelFigures& figures = (*s.Figures)[i];
    EXPECT_EQ(got.Conns, figures.conns) << i;
    EXPECT_EQ(got.BytesIn, figures.bytesIn) << i;
    EXPECT_EQ(got.BytesOut, figures.bytesOut) << i;
  }
}

TEST(StatusRecord, TheTunnelCheckComesBackWhole) {
  const std::string odd = "dial tcp \"relay\": \\ <i>refused</i>\n\u202e";
  ui::Hooks hooks;
  hooks.snapshot = [] { return agent::Snapshot{}; };
  // The target check succeeds and the relay check fails with the odd text, so both a passing and a
  // failing half of the record are read back.
  hooks.checkTarget = [](std::int64_t) { return agent::CheckResult{true, "[::1]:3389", ""}; };
  hooks.checkRelay = [&](std::int64_t) { return agent::CheckResult{false, "relay.example:443", odd}; };
  // The id is -9223372036854775807, one above the int64 minimum, so the query parsing sees a large
  // negative value; both hooks ignore it.
  auto read = gui::decodeLocalCheck(served(hooks, "/api/check?id=-9223372036854775807"));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->Target, "[::1]:3389");
  EXPECT_TRUE(read->OK);
  EXPECT_EQ(read->Error, "");
  EXPECT_EQ(read->Relay, "relay.example:443");
  EXPECT_FALSE(read->RelayOK);
  EXPECT_EQ(read->RelayError, odd);
}

}  // namespace
}  // namespace tarnel
