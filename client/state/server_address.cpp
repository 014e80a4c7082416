// The service address as a user types it, made into what client.json holds.
#include "base/strings.h"
#include "client/state/state.h"
#include "client/state/texts.h"

namespace tarnel::state {

Result<std::string> normalizeServer(std::string_view typed, ShortAddress shortAddress) {
  std::string address(trimUnicodeSpace(typed));
  if (address.empty()) return Error(texts::kServerEmpty);
  if (shortAddress == ShortAddress::kRefused && address.size() < kShortestAddress) {
    return Error(texts::kServerMalformed);
  }
  // A scheme's letter case means nothing ("HTTP://" is "http://"); it is saved in lower case.
  bool hasScheme = false;
  for (std::string_view scheme : {"http://", "https://"}) {
    hasScheme = equalFold(std::string_view(address).substr(0, scheme.size()), scheme);
    if (hasScheme) {
      address.replace(0, scheme.size(), scheme);
      break;
    }
  }
  if (!hasScheme) address = "https://" + address;
  address = std::string(trimRight(address, '/'));
  // Only slashes after the scheme ("https:////") would leave a bare scheme to be saved.
  if (address == "http:" || address == "https:") return Error(texts::kServerMalformed);
  return address;
}

bool loginTravelsInClear(std::string_view server) {
  constexpr std::string_view kPlain = "http://";
  if (server.size() < kPlain.size() || !equalFold(server.substr(0, kPlain.size()), kPlain)) return false;
  std::string_view host = server.substr(kPlain.size());
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  // The host without its port: "[::1]:8080" -> "::1", "127.0.0.1:80" -> "127.0.0.1".
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') == std::string_view::npos ? host.size() : host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  const bool loopback = host.starts_with("127.") || host == "::1" || equalFold(host, "localhost");
  return !loopback;
}

}  // namespace tarnel::state
