/*
 * Converts TCP endpoints between address text and the raw byte form of TcpEndpoint, and derives
 * related endpoints from one. Parsing splits host from port at the last colon, so the colons
 * inside an IPv6 host stay in the host. IPv4 addresses are stored in the first four bytes with the
 * rest left zero. The text, mapping and wildcard functions read that same layout back.
 */
#include "platform/tcp_endpoint.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace tarnel::platform {

Result<TcpEndpoint> parseTcpEndpoint(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return Error("address without port: " + address);
  std::string host = address.substr(0, colon);
  // Drops the brackets of the "[v6]:port" form, since make_address takes the bare address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  TcpEndpoint out;
  const char* first = address.data() + colon + 1;
  const char* last = address.data() + address.size();
  // The port must be the whole rest of the text: "80x" leaves end short of last, "70000" does not
  // fit the 16-bit port and sets ec, and an empty port is refused by the first == last test.
  auto [end, ec] = std::from_chars(first, last, out.port);
  if (first == last || ec != std::errc() || end != last) return Error("bad port in address: " + address);
  boost::system::error_code bad;
  const auto ip = boost::asio::ip::make_address(host, bad);
  if (bad) return Error("bad host in address: " + address);
  // IPv6 fills all 16 bytes; IPv4 fills bytes 0-3, and bytes 4-15 stay zero from the
  // value-initialised array, which keeps operator== exact.
  out.v6 = ip.is_v6();
  if (out.v6) {
    out.ip = ip.to_v6().to_bytes();
  } else {
    const auto bytes = ip.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.ip.begin());
  }
  return out;
}

// Reads the layout back: IPv4 from the first four bytes as "a.b.c.d:port", IPv6 in brackets so its
// colons are not mistaken for the port separator.
std::string tcpEndpointText(const TcpEndpoint& endpoint) {
  if (!endpoint.v6) {
    boost::asio::ip::address_v4::bytes_type bytes;
    std::copy(endpoint.ip.begin(), endpoint.ip.begin() + 4, bytes.begin());
    return boost::asio::ip::address_v4(bytes).to_string() + ":" + std::to_string(endpoint.port);
  }
  return "[" + boost::asio::ip::address_v6(endpoint.ip).to_string() + "]:" + std::to_string(endpoint.port);
}

TcpEndpoint v4Mapped(const TcpEndpoint& endpoint) {
  if (endpoint.v6) return endpoint;
  TcpEndpoint mapped;
  mapped.v6 = true;
  mapped.port = endpoint.port;
  mapped.ip[10] = mapped.ip[11] = 0xff;
  std::copy(endpoint.ip.begin(), endpoint.ip.begin() + 4, mapped.ip.begin() + 12);
  return mapped;
}

TcpEndpoint wildcardOf(const TcpEndpoint& endpoint) {
  TcpEndpoint any;
  any.v6 = endpoint.v6;
  any.port = endpoint.port;
  return any;
}

}  // namespace tarnel::platform
