// The per-user uninstall entry, written value by value with reg.exe.
#include "installer/installer.h"
#include "platform/paths.h"

namespace tarnel::installer {

std::vector<std::vector<std::string>> registryCommands(const std::string& dir) {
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
      {"NoModify", "REG_DWORD", "1"},
      {"NoRepair", "REG_DWORD", "1"},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Value& v : values) commands.push_back({"add", kUninstallKey, "/v", v.name, "/t", v.type, "/d", v.data, "/f"});
  return commands;
}

void Installer::writeRegistry(const std::string& dir) {
  for (const auto& args : registryCommands(dir)) (void)m_.run("reg.exe", args);
}

}  // namespace tarnel::installer
