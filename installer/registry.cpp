// The per-user uninstall entry (the Apps list's entry).
#include "client/programs/programs.h"
#include <algorithm>

#include "base/strings.h"
#include "installer/install.h"
#include "installer/release.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "platform/paths.h"

namespace tarnel::installer {

std::vector<platform::RegistryValue> uninstallEntry(const std::string& dir, const std::string& release,
                                                    std::uint64_t sizeKiB, const std::string& installDate) {
  const std::string uninstaller = "\"" + platform::joinPath(dir, kUninstallerName) + "\"";
  auto text = [](const char* name, std::string value) { return platform::RegistryValue{name, std::move(value), {}}; };
  auto number = [](const char* name, std::uint64_t value) {
    return platform::RegistryValue{name, "", std::uint32_t(std::min<std::uint64_t>(value, UINT32_MAX))};
  };
  return {
      text("DisplayName", "Tarnel Client"),
      text("DisplayVersion", release),
      text("Publisher", "Tarnel"),
      text("InstallLocation", dir),
      text("DisplayIcon", platform::joinPath(dir, programs::windowsFileOf(programs::kGui))),
      // A program with no console window, which asks before it removes the logs and settings.
      text("UninstallString", uninstaller),
      text("QuietUninstallString", uninstaller + " " + kUninstallerQuiet),
      number("NoModify", 1),
      number("NoRepair", 1),
      // What the Apps list shows: the size in KiB, the day of the install (yyyymmdd), a link.
      number("EstimatedSize", sizeKiB),
      text("InstallDate", installDate),
      text("URLInfoAbout", kDefaultServer),
  };
}

void Installer::writeRegistry(const std::string& dir) {
  std::uint64_t bytes = 0;
  if (auto archive = ZipArchive::open(payload_)) {
    for (const ZipEntry& entry : archive->entries()) bytes += entry.size;
  }
  // "2026-12-04T07:23:10+08:00" → "20261204", the local day.
  std::string day = formatRfc3339(machine_.now()).substr(0, 10);
  std::erase(day, '-');
  Status written = machine_.setUserRegistryValues(kUninstallSubkey,
                                                  uninstallEntry(dir, release_, (bytes + 1023) / 1024, day));
  // The programs work without the entry; the log says why the Apps list lacks it.
  if (!written) writeInstallLog(dir, strprintf(texts::kRegistryFailed, written.error().text().c_str()));
}

}  // namespace tarnel::installer
