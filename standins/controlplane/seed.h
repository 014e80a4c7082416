// The seed file: the accounts, nodes, plans and release the stand-in starts with.
// The format is described in standins/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "standins/controlplane/records.h"

namespace tarnel::controlplane {

// Tunnel ids stay below 2^53 so that every JSON reader keeps them exact.
inline constexpr std::int64_t kMaxTunnelId = (std::int64_t{1} << 53) - 1;

struct Seed {
  std::vector<Account> accounts;
  std::vector<Node> nodes;
  Plan newAccountPlan;          // what registered accounts get
  std::optional<Json> release;  // the release manifest, served as given
};

// Parses and checks a seed text. Errors name the offending member.
Result<Seed> parseSeed(std::string_view text);

// One tunnel as the seed and the test switches give it. Only the types are checked, so
// tests can hand the client odd configurations; empty members are filled in by the store.
Result<Tunnel> parseTunnel(const Json& j, const std::string& where);

}  // namespace tarnel::controlplane
