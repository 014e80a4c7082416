// The stand-in's data: accounts with their plan and tunnels, relay nodes, reports,
// and how each record is written as JSON in answers.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::controlplane {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;  // answers keep the members in record order

struct Quota {
  std::string name;
  std::string limit;
  std::string direction;
  std::string expiresAt;  // RFC 3339 text as given; empty means none (written as null)
};

// What an account has bought; the configuration answer carries it.
struct Plan {
  std::string name;
  std::string expiresAt;  // RFC 3339 text as given; empty means none (written as null)
  std::int64_t bandwidthMbps = 0;
  Quota quota;
};

struct Traffic {
  std::int64_t in = 0;
  std::int64_t out = 0;
};

struct PortRange {
  int min = 20000;
  int max = 29999;
};

struct Node {
  std::int64_t id = 0;
  std::string name;
  std::string region;
  std::string host;       // public host name users connect to
  std::string relayAddr;  // host:port where clients attach their reverse connections
  std::string status = "online";
  PortRange ports;  // public ports handed out to new tunnels
};

struct Tunnel {
  std::int64_t id = 0;
  std::string name;
  std::string proto;
  int publicPort = 0;
  std::string localAddr;
  std::string relayAddr;
  std::string chain;
  std::string quotaName;
  std::string domain;
  std::string publicAddr;
  std::string accessUrl;
  std::int64_t nodeId = 0;  // 0 when the tunnel is not tied to a seeded node
};

struct Account {
  std::string name;
  std::string password;
  std::string presetToken;  // valid from the start and returned by every login; may be empty
  Plan plan;
  Traffic traffic;
  std::vector<Tunnel> tunnels;
};

struct TrafficItem {
  std::int64_t tunnelId = 0;
  std::int64_t in = 0;
  std::int64_t out = 0;
};

struct StatusItem {
  std::int64_t tunnelId = 0;
  std::string status;
  std::string error;
};

struct TunnelCheck {
  std::string probeAddress;  // "host:port" of the public port; not part of the answer
  bool portOpen = false;
  std::string portError;
  std::int64_t latencyMs = 0;
  std::string accessUrl;
  std::string advice;
  std::string clientStatus;
  std::string clientError;
};

// What the configuration fetch answers for one account.
struct ConfigView {
  Plan plan;
  Traffic traffic;
  std::vector<Tunnel> tunnels;
};

OrderedJson toJson(const Quota& q);
OrderedJson toJson(const Tunnel& t);
OrderedJson toJson(const Node& n);
OrderedJson toJson(const TrafficItem& i);
OrderedJson toJson(const StatusItem& i);
OrderedJson toJson(const TunnelCheck& c);
OrderedJson toJson(const ConfigView& c);

template <class T>
OrderedJson toJson(const std::vector<T>& items) {
  OrderedJson list = OrderedJson::array();
  for (const T& item : items) list.push_back(toJson(item));
  return list;
}

// Compact JSON text; invalid UTF-8 (from headers, say) becomes U+FFFD instead of failing.
std::string dumpJson(const OrderedJson& value);
std::string dumpJson(const Json& value);

}  // namespace tarnel::controlplane
