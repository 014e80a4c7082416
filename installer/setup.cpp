// The install steps in order, writing with retries, their exit codes, the update log,
// and where an earlier install went.
#include "base/strings.h"
#include "client/state/state.h"
#include "installer/install.h"
#include "installer/install_files.h"
#include "installer/retry.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "installer/wizard_checks.h"
#include "platform/paths.h"

namespace tarnel::installer {

Status Installer::install(const std::string& dir, bool noShortcuts, bool noRegistry) {
  if (Status placed = placeFiles(dir); !placed) return placed;
  commit();
  finish(dir, noShortcuts, noRegistry);
  return {};
}

void Installer::finish(const std::string& dir, bool noShortcuts, bool noRegistry) {
  if (!noShortcuts) createShortcuts(dir);
  (void)machine_.writeFile(platform::joinPath(dir, "uninstall.ps1"), uninstallScript(), 0644);
  if (!noRegistry) writeRegistry(dir);
}

Status Installer::installWithConfig(const std::string& dir, const std::string& server, bool noShortcuts,
                                    bool noRegistry) {
  if (Status installed = install(dir, noShortcuts, noRegistry); !installed) return installed;
  return state::saveClientConfig(server);
}

Status Installer::writeWithRetry(const std::string& path, const ZipArchive& archive, const ZipEntry& entry) {
  Status written = retry(machine_, kFileAttempts, kBetweenFileAttempts, [&]() -> Status {
    auto content = archive.read(entry);
    if (!content) return content.error().wrap(texts::kPayloadBroken);
    return machine_.writeFile(path, *content, 0755);
  });
  if (written) return {};
  return Error(strprintf(texts::kWriteFailed, fileNameShown(path).c_str(), written.error().text().c_str()));
}

int exitCodeOf(const Status& outcome) {
  if (outcome) return 0;
  if (refusedForeignOwner(outcome)) return kExitForeignOwner;
  return outcome.error().find<OlderThanInstalled>() ? kExitOlderThanInstalled : 1;
}

std::string defaultInstallDir() { return platform::joinPath(platform::localAppDataDir(), "Tarnel"); }

std::string Installer::existingInstallDir() {
  // Through the registry's own API: reg.exe prints the value in the console's code
  // page, which garbles a path with characters outside it, and folds its blanks.
  auto location = machine_.userRegistryText(kUninstallSubkey, "InstallLocation");
  // A relative folder registered by an older installer would be found relative to
  // wherever this one runs (an upgrade runs from the temporary folder).
  auto dir = checkInstallDir(location.value_or(""));
  return dir ? *dir : defaultInstallDir();
}

void Installer::writeUpdateLog(const std::string& dir, const std::string& text) { appendLog(dir, "update.log", text); }

void Installer::writeInstallLog(const std::string& dir, const std::string& text) { appendLog(dir, "install.log", text); }

void Installer::appendLog(const std::string& dir, const char* file, const std::string& text) {
  // "2026-12-04T07:23:10+08:00" → "2026-12-04 07:23:10"
  std::string stamp = formatRfc3339(machine_.now()).substr(0, 19);
  stamp[10] = ' ';
  (void)machine_.appendFile(platform::joinPath(dir, file),
                            strprintf("%s [v%s] %s\r\n", stamp.c_str(), release_.c_str(), text.c_str()));
}

}  // namespace tarnel::installer
