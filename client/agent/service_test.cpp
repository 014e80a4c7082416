/*
 * Checks the engine service objects and the status record built from a tunnel and its
 * configuration. The service tests cover the exact keys of a service, the transport chosen from
 * the protocol, the derived chain names and the spec hash. The snapshot tests cover the record
 * written before any cycle and how figures pair with tunnels by position.
 */
#include <gtest/gtest.h>

#include "client/agent/agent.h"

namespace tarnel::agent {
namespace {

// A TCP tunnel with its chain already set, so buildService uses the chain and the relay address
// does not enter the object.
cp::Tunnel tcpTunnel() {
  cp::Tunnel t;
  t.ID = 1;
  t.Name = "rdp";
  t.Proto = "tcp";
  t.PublicPort = 20001;
  t.LocalAddr = "127.0.0.1:3389";
  t.RelayAddr = "10.0.0.8:443";
  t.Chain = "relay_10_0_0_8_443";
  return t;
}

cp::Config withQuota(const std::string& name) {
  cp::Config c;
  c.Quota.Name = name;
  return c;
}

TEST(ServiceObject, HasExactlyItsKeysInCanonicalForm) {
  EXPECT_EQ(jsonx::dump(buildService(tcpTunnel(), withQuota("q-1"))),
            R"({"addr":"0.0.0.0:20001","forwarder":{"nodes":[{"addr":"127.0.0.1:3389","name":"rdp-target"}]},)"
            R"("handler":{"type":"rtcp"},"listener":{"chain":"relay_10_0_0_8_443","type":"rtcp"},)"
            R"("metadata":{"enableStats":true},"name":"rdp","quotas":["q-1"]})");
  // An empty quota name still gives a one-element list holding the empty string, not an empty
  // list.
  EXPECT_EQ(buildService(tcpTunnel(), cp::Config{})["quotas"], jsonx::Json::array({""}));
  // Passing false for the figures flag drops the whole metadata key.
  EXPECT_FALSE(buildService(tcpTunnel(), cp::Config{}, false).contains("metadata"));
}

TEST(ServiceObject, TransportFollowsTheProtocol) {
  // Only "udp", in any letter case, selects the rudp handler and listener.
  for (const char* proto : {"udp", "UDP", "Udp"}) {
    cp::Tunnel t = tcpTunnel();
    t.Proto = proto;
    EXPECT_EQ(buildService(t, {})["handler"]["type"], "rudp") << proto;
    EXPECT_EQ(buildService(t, {})["listener"]["type"], "rudp") << proto;
  }
  // Every other protocol falls back to rtcp, including the empty one.
  for (const char* proto : {"tcp", "TCP", "http", "https", "quic", ""}) {
    cp::Tunnel t = tcpTunnel();
    t.Proto = proto;
    EXPECT_EQ(buildService(t, {})["handler"]["type"], "rtcp") << proto;
  }
}

TEST(ServiceObject, ChainNames) {
  // The chain is "relay_" plus the address with '.', ':' and '/' each turned into '_'; an empty
  // address gives "relay" alone.
  EXPECT_EQ(deriveChain("10.0.0.8:443"), "relay_10_0_0_8_443");
  EXPECT_EQ(deriveChain(""), "relay");
  EXPECT_EQ(deriveChain("relay.example.com/x:8443"), "relay_relay_example_com_x_8443");
  // Brackets are kept as they are; only the colons inside them are replaced.
  EXPECT_EQ(deriveChain("[::1]:443"), "relay_[__1]_443");
}

TEST(SpecHash, ChangesOnlyWithWhatTheEngineSees) {
  cp::Config config = withQuota("q-1");
  const std::string base = hashSpec(buildService(tcpTunnel(), config));
  // The hash is 16 characters long and repeats for the same object.
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(base, hashSpec(buildService(tcpTunnel(), config)));

  cp::Tunnel cosmetic = tcpTunnel();
  cosmetic.Domain = "x.example";
  cosmetic.PublicAddr = "relay:20001";
  cosmetic.AccessURL = "tcp://relay:20001";
  cosmetic.RelayAddr = "elsewhere:1";  // the chain is given, so the relay does not enter the object
  // Fields that buildService does not write leave the hash unchanged.
  EXPECT_EQ(base, hashSpec(buildService(cosmetic, config)));

  cp::Tunnel port = tcpTunnel();
  port.PublicPort = 20002;
  // Changing the port or the quota name changes the object, and so the hash.
  EXPECT_NE(base, hashSpec(buildService(port, config)));
  EXPECT_NE(base, hashSpec(buildService(tcpTunnel(), withQuota("q-2"))));
}

TEST(SnapshotJson, EmptyRecordBeforeTheFirstCycle) {
  // A default snapshot writes the zero time as year 1 in RFC 3339 form and writes tunnels as null;
  // the message key is left out because it is empty.
  EXPECT_EQ(jsonx::dump(toJson(Snapshot{})),
            R"({"logged_in":false,"plan":"","expires_at":"0001-01-01T00:00:00Z","bandwidth_mbps":0,)"
            R"("quota_name":"","quota_used":0,"quota_limit":"","quota_known":false,"quota_limit_bytes":0,)"
            R"("quota_active":false,"quota_expired":false,"quota_blocked":false,"quota_expires_at":0,"today_bytes":0,)"
            R"("rate_times":[],"gost_running":false,"tunnels":null,)"
            R"("last_sync":"0001-01-01T00:00:00Z"})");
  Snapshot s;
  s.Message = "m";
  TunnelState running;
  running.ID = 3;
  running.Status = "running";
  s.Tunnels = std::make_shared<std::vector<TunnelState>>(std::vector<TunnelState>{running, running});
  // Figures for the first tunnel only: the second is written with zeros.
  TunnelFigures figures;
  figures.conns = 2;
  figures.bytesIn = 3000;
  figures.bytesOut = 4000;
  figures.addRates(1500, 2000);
  s.Figures = std::make_shared<std::vector<TunnelFigures>>(std::vector<TunnelFigures>{figures});
  s.RateTimes = {1797544658000};
  auto j = toJson(s);
  EXPECT_EQ(j["message"], "m");
  EXPECT_EQ(jsonx::dump(j["rate_times"]), "[1797544658000]");
  // Figures pair with tunnels by index. The second tunnel has no entry, so it gets zero counts and
  // empty rates, and the empty error is omitted.
  EXPECT_EQ(jsonx::dump(j["tunnels"]),
            R"([{"id":3,"name":"","proto":"","public_port":0,"local_addr":"","relay_addr":"","domain":"",)"
            R"("public_addr":"","access_url":"","status":"running","conns":2,"bytes_in":3000,"bytes_out":4000,)"
            R"("rates_in":[1500],"rates_out":[2000]},)"
            R"({"id":3,"name":"","proto":"","public_port":0,"local_addr":"","relay_addr":"","domain":"",)"
            R"("public_addr":"","access_url":"","status":"running","conns":0,"bytes_in":0,"bytes_out":0,)"
            R"("rates_in":[],"rates_out":[]}])");
}

}  // namespace
}  // namespace tarnel::agent
