// A TCP endpoint as raw bytes, for comparing with the system's TCP tables (private to
// platform/).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace tarnel::platform {

struct TcpEndpoint {
  bool v6 = false;
  std::array<std::uint8_t, 16> ip{};  // network order; IPv4 in the first four bytes
  std::uint16_t port = 0;

  bool operator==(const TcpEndpoint&) const = default;
};

// "a.b.c.d:port" or "[v6]:port".
Result<TcpEndpoint> parseTcpEndpoint(const std::string& address);
std::string tcpEndpointText(const TcpEndpoint& endpoint);
// An IPv4 endpoint as IPv6 sockets see it (::ffff:a.b.c.d); others unchanged.
TcpEndpoint v4Mapped(const TcpEndpoint& endpoint);
// The wildcard address of the endpoint's family with its port: who listens there
// also accepts connections to the endpoint.
TcpEndpoint wildcardOf(const TcpEndpoint& endpoint);

}  // namespace tarnel::platform
