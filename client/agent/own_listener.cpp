// Tunnel targets that would put this client's own loopback APIs on the internet.
#include <charconv>

#include "base/strings.h"
#include "client/agent/agent.h"

namespace tarnel::agent {

namespace {

struct HostPort {
  std::string host;
  int port = -1;
};

// "host:port" or "[v6]:port"; port -1 when there is none to read.
HostPort split(std::string_view address) {
  HostPort out;
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return out;
  std::string_view host = address.substr(0, colon), port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535) return out;
  out.host = std::string(host);
  for (char& c : out.host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  out.port = value;
  return out;
}

// Names under which this machine reaches its own loopback listeners: the loopback
// network (also as an IPv4-mapped IPv6 address), the "any" addresses, which connect
// to the local host, and localhost.
bool thisMachine(std::string_view host) {
  if (host.starts_with("::ffff:")) host.remove_prefix(7);
  const bool loopbackV4 =
      host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
  return loopbackV4 || host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0" || host == "::" ||
         host == "::1" || host == "0:0:0:0:0:0:0:1" || host == "0:0:0:0:0:0:0:0";
}

}  // namespace

bool isOwnListener(const std::string& target, const std::vector<std::string>& ownListeners) {
  const HostPort t = split(trimSpace(target));
  if (t.port <= 0 || !thisMachine(t.host)) return false;
  for (const std::string& own : ownListeners) {
    if (split(own).port == t.port) return true;
  }
  return false;
}

}  // namespace tarnel::agent
