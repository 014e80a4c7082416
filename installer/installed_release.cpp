// Which release the uninstall entry says is installed, and the upgrade's refusal to
// put an older one in its place.
#include "base/strings.h"
#include "base/version.h"
#include "installer/install.h"
#include "installer/texts.h"
#include "installer/uninstall.h"

namespace tarnel::installer {

namespace {
// The entry is the user's to change: no more of it than a message box should hold.
constexpr std::size_t kVersionShown = 64;
}  // namespace

Status Installer::checkNotOlderThanInstalled() {
  auto installed = machine_.userRegistryText(kUninstallSubkey, "DisplayVersion");
  if (!installed || !newer(*installed, release_)) return {};
  const std::string shown = boundedText(trimSpace(*installed), kVersionShown);
  return Error::withDetail(strprintf(texts::kOlderThanInstalled, shown.c_str(), release_.c_str()),
                           OlderThanInstalled{shown, release_});
}

}  // namespace tarnel::installer
