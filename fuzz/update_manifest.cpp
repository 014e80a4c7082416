// The release manifest as the update check reads it, and the version comparison
// and download path built from what it says.
#include "client/gui/update.h"
#include "fuzz/fuzz_support.h"

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = partsOf(textOf(data, size), 2);
  const std::string manifest(parts[0]);
  const std::string other(parts.size() > 1 ? parts[1] : "1.0.13");

  std::string version = manifest;
  if (auto info = gui::decodeManifest(manifest)) version = info->Version;

  // A strict order: never both ways, and equal numbers are never newer.
  const bool up = gui::newer(version, other), down = gui::newer(other, version);
  FUZZ_CHECK(!(up && down), version + " / " + other);
  if (gui::splitVer(version) == gui::splitVer(other)) FUZZ_CHECK(!up && !down, version + " / " + other);
  FUZZ_CHECK(!gui::newer(version, version), version);

  // Whatever the version says, the installer lands as one plain file in the updates folder.
  const std::string path = gui::installerPath(version);
  const std::string folder = gui::updatesDir();
  FUZZ_CHECK(path.starts_with(folder) && path.size() > folder.size() + 1, path);
  const std::string name = path.substr(folder.size() + 1);
  FUZZ_CHECK(name.starts_with("tarnel-setup-") && name.ends_with(".exe"), path);
  for (char c : name) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                       c == '_' || c == '.';
    FUZZ_CHECK(plain, path);
  }
  FUZZ_CHECK(name.find('.') == name.size() - 4, path);  // only the one of ".exe"
  return 0;
}
