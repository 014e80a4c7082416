// The per-user uninstall entry (the Apps list's entry), written value by value with reg.exe.
#include "installer/installer.h"
#include "platform/paths.h"

namespace tarnel::installer {

std::vector<std::vector<std::string>> registryCommands(const std::string& dir, std::uint64_t sizeKiB,
                                                       const std::string& installDate) {
  struct Value {
    const char* name;
    const char* type;
    std::string data;
  };
  const Value values[] = {
      {"DisplayName", "REG_SZ", "Tarnel Client"},
      {"DisplayVersion", "REG_SZ", kVersion},
      {"Publisher", "REG_SZ", "Tarnel"},
      {"InstallLocation", "REG_SZ", dir},
      {"DisplayIcon", "REG_SZ", platform::joinPath(dir, "tarnel-gui.exe")},
      {"UninstallString", "REG_SZ",
       "powershell.exe -NoProfile -ExecutionPolicy Bypass -File \"" + platform::joinPath(dir, "uninstall.ps1") + "\""},
      // The uninstaller asks nothing, so it serves a silent uninstall as it is.
      {"QuietUninstallString", "REG_SZ",
       "powershell.exe -NoProfile -ExecutionPolicy Bypass -File \"" + platform::joinPath(dir, "uninstall.ps1") + "\""},
      {"NoModify", "REG_DWORD", "1"},
      {"NoRepair", "REG_DWORD", "1"},
      // What the Apps list shows: the size in KiB, the day of the install (yyyymmdd), a link.
      {"EstimatedSize", "REG_DWORD", std::to_string(sizeKiB)},
      {"InstallDate", "REG_SZ", installDate},
      {"URLInfoAbout", "REG_SZ", kDefaultServer},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Value& v : values) commands.push_back({"add", kUninstallKey, "/v", v.name, "/t", v.type, "/d", v.data, "/f"});
  return commands;
}

void Installer::writeRegistry(const std::string& dir) {
  std::uint64_t bytes = 0;
  if (auto archive = ZipArchive::open(payload_)) {
    for (const ZipEntry& entry : archive->entries()) bytes += entry.size;
  }
  // "2026-12-04T07:23:10+08:00" → "20261204", the local day.
  std::string day = formatRfc3339(m_.now()).substr(0, 10);
  std::erase(day, '-');
  for (const auto& args : registryCommands(dir, (bytes + 1023) / 1024, day)) (void)m_.run("reg.exe", args);
}

}  // namespace tarnel::installer
