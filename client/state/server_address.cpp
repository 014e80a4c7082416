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
  // Case-sensitive on purpose: "HTTP://x" is taken as having no scheme.
  if (!address.starts_with("http://") && !address.starts_with("https://")) address = "https://" + address;
  address = std::string(trimRight(address, '/'));
  // Only slashes after the scheme ("https:////") would leave a bare scheme to be saved.
  if (address == "http:" || address == "https:") return Error(texts::kServerMalformed);
  return address;
}

}  // namespace tarnel::state
