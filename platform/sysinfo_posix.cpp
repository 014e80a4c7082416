/*
 * Gives the Linux answers about the machine: fixed names, uname for the version, gethostname, and
 * the first non-zero link-layer address from getifaddrs. programVersion always returns none.
 */
#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sysinfo.h"

namespace tarnel::platform {

const char* osName() {
  return "linux";
}

const char* archName() {
  return "amd64";
}

std::string osVersion() {
  utsname name{};
  // If uname fails, the version falls back to the bare "Linux".
  if (uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release;
}

std::optional<std::string> programVersion(const std::string&) { return std::nullopt; }

std::optional<std::string> hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer is zero-filled and one byte is held back, so the name ends in a NUL even if it is
  // truncated.
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> firstHardwareAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  // The link-layer entries come in the kernel's interface order. An all-zero
  // address (the loopback's) counts as none, as the interface list reports it.
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // sll_halen is clamped to the size of sll_addr so that a larger reported length cannot read
    // past the array.
    size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    if (std::any_of(link->sll_addr, link->sll_addr + length, [](unsigned char b) { return b != 0; })) {
      found = formatHardwareAddress(link->sll_addr, length);
    }
  }
  // The list is freed on every path after getifaddrs succeeds; the result has already been copied
  // into found.
  freeifaddrs(list);
  return found;
}

}  // namespace tarnel::platform
