// Where this machine keeps what the support bundle collects.
#include "client/gostx/gostx.h"
#include "client/gui/diagnostics.h"
#include "client/gui/log_dir.h"
#include "client/gui/settings.h"
#include "client/gui/version.h"
#include "client/programs/programs.h"
#include "client/state/state.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

namespace tarnel::gui {

zip::ZipTime localTimeNow() {
  // "2026-12-18T09:38:57+08:00" read back into its local fields.
  const std::string text = formatRfc3339(platform::nowLocal());
  auto number = [&](std::size_t at, std::size_t length) { return std::stoi(text.substr(at, length)); };
  return {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
}

diagnosticsSources diagnosticsSourcesHere(const std::vector<std::string>& passwords) {
  diagnosticsSources s;
  // The programs, update.log and install.log share the installation folder.
  const std::string installDir = platform::dirName(platform::executablePath());
  const std::string configDir = platform::dirName(state::statePath());
  s.logDir = logDir();
  s.installDir = installDir;
  s.clientConfigPath = state::clientConfigPath();
  // The daemon keeps the engine's configuration beside its state file.
  s.engineConfigPath = configDir.empty() ? "" : platform::joinPath(configDir, gostx::kApiConfigFile);
  s.cred = loadCred();
  // The daemon's token even when it belongs to another service than the one in use.
  s.secrets = passwords;
  s.secrets.push_back(state::readLogin(state::statePath()).Token);
  s.autostartCommand = systemRunValue().read();
  s.guiVersion = appVersion;
  s.daemonVersion =
      platform::programVersion(platform::joinPath(installDir, programs::fileOf(programs::kDaemon)))
          .value_or("");
  s.engineVersion =
      platform::programVersion(platform::joinPath(installDir, programs::fileOf(programs::kEngine)))
          .value_or("");
  s.osVersion = platform::osVersion();
  s.exportedAt = localTimeNow();
  return s;
}

}  // namespace tarnel::gui
