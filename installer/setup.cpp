// The install steps: stopping the running programs, unpacking the payload with
// retries, the update log, and where an earlier install went.
#include <algorithm>

#include "base/strings.h"
#include "installer/installer.h"
#include "installer/texts.h"
#include "platform/paths.h"

namespace tarnel::installer {

namespace {
using namespace std::chrono_literals;
constexpr int kWriteAttempts = 12;
constexpr auto kBetweenAttempts = 400ms;
constexpr int kKillRounds = 3;
}  // namespace

Status Installer::install(const std::string& dir, bool noShortcuts, bool noRegistry) {
  // The GUI may restart the daemon, and the daemon the engine, while we stop them.
  for (int round = 0; round < kKillRounds; ++round) {
    killClients();
    m_.sleep(kBetweenAttempts);
  }
  if (Status made = m_.createDirectories(dir); !made) return made;
  auto archive = ZipArchive::open(payload_);
  if (!archive) return archive.error();
  for (const ZipEntry& entry : archive->entries()) {
    if (entry.directory) continue;
    std::string path = dir;
    std::string_view name = entry.name;
    // Entry names are "/" separated; each piece joins with the platform's separator.
    for (size_t slash; (slash = name.find('/')) != std::string_view::npos; name.remove_prefix(slash + 1)) {
      path = platform::joinPath(path, std::string(name.substr(0, slash)));
      if (Status made = m_.createDirectories(path); !made) return made;
    }
    if (Status written = writeWithRetry(platform::joinPath(path, std::string(name)), *archive, entry); !written) {
      return written;
    }
  }
  if (!noShortcuts) createShortcuts(dir);
  (void)m_.writeFile(platform::joinPath(dir, "uninstall.ps1"), uninstallScript(), 0644);
  if (!noRegistry) writeRegistry(dir);
  return {};
}

Status Installer::installWithConfig(const std::string& dir, const std::string& server, bool noShortcuts,
                                bool noRegistry) {
  if (Status installed = install(dir, noShortcuts, noRegistry); !installed) return installed;
  return writeClientConfig(server);
}

void Installer::killClients() {
  (void)m_.run("taskkill", {"/IM", "tarnel-gui.exe"});  // asks the window to close
  m_.sleep(500ms);
  for (const char* image : {"tarnel-gui.exe", "tarneld.exe", "gost.exe"}) (void)m_.run("taskkill", {"/IM", image, "/F"});
}

Status Installer::writeWithRetry(const std::string& path, const ZipArchive& archive, const ZipEntry& entry) {
  Error last;
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    if (attempt > 1) m_.sleep(kBetweenAttempts);
    auto content = archive.read(entry);
    if (!content) {
      last = content.error();
      continue;
    }
    Status written = m_.writeFile(path, *content, 0755);
    if (written) return {};
    last = written.error();
  }
  return Error(strprintf(texts::kWriteFailed, baseName(path).c_str(), last.text().c_str()));
}

std::string defaultInstallDir() { return platform::joinPath(platform::localAppDataDir(), "Tarnel"); }

std::string Installer::existingInstallDir() {
  // Through the registry's own API: reg.exe prints the value in the console's code
  // page, which garbles a path with characters outside it, and folds its blanks.
  auto location = m_.userRegistryText(kUninstallSubkey, "InstallLocation");
  std::string dir(location ? trimSpace(*location) : "");
  return dir.empty() ? defaultInstallDir() : dir;
}

void Installer::writeUpdateLog(const std::string& dir, const std::string& text) {
  // "2026-12-04T07:23:10+08:00" → "2026-12-04 07:23:10"
  std::string stamp = formatRfc3339(m_.now()).substr(0, 19);
  stamp[10] = ' ';
  (void)m_.appendFile(platform::joinPath(dir, "update.log"), strprintf("%s [v%s] %s\r\n", stamp.c_str(), kVersion, text.c_str()));
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarnel::installer
