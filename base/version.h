// Release versions as the update check and the installer compare them: the GUI offers
// only a release above its own, and the installer's upgrade refuses one below the
// installed release. One reading serves both, so they never disagree.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace tarnel {

// "1.2.3", "v1.2.3", "1.2.3-beta": (major, minor, patch); what does not read as a number counts 0.
struct versionNumbers {
  std::int64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const versionNumbers&) const = default;
};
versionNumbers splitVer(std::string_view version);
// Whether `candidate` is a higher version than `current`.
bool newer(std::string_view candidate, std::string_view current);

}  // namespace tarnel
