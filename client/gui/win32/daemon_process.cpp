// Starting and stopping the daemon beside this program.
#include "client/gui/win32/daemon_process.h"

#include <windows.h>

#include "client/gui/client_config.h"
#include "client/gui/log_dir.h"
#include "client/gui/texts.h"
#include "client/gui/win32/detached_spawn.h"
#include "client/programs/programs.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win_text.h"

namespace tarnel::gui {

std::string daemonPath() {
  std::string self = platform::executablePath();
  const std::string daemon = programs::fileOf(programs::kDaemon);
  if (self.empty()) return daemon;
  return platform::joinPath(platform::dirName(self), daemon);
}

Status startDaemon() {
  std::string path = daemonPath();
  DWORD attributes = GetFileAttributesW(platform::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return platform::lastWindowsError(path);
  // The address saved in the settings, so daemon and GUI talk to the same service. Its
  // log (with the engine's output, which it passes on) goes to a file beside gui.log
  // that the user can look at or send; the daemon rotates it itself, so it is its
  // only writer.
  (void)platform::createDirectories(logDir(), 0755);
  platform::SpawnOptions options =
      detachProcess(path, {"-server", loadClientConfig(), "-log", platform::joinPath(logDir(), "tarneld.log")});
  auto process = platform::spawn(options);
  if (!process) return process.error();
  platform::logf(texts::kLogDaemonStarted, path.c_str(), (*process)->pid());
  return {};
}

void stopDaemon() {
  // Only the daemon beside this GUI and its engine, of this user; failures do not matter.
  const programs::ownPrograms ours = programs::ownProgramsIn(platform::userProcesses(), platform::dirName(daemonPath()));
  for (const auto* pids : {&ours.daemons, &ours.engines}) {
    for (int pid : *pids) (void)platform::killProcess(pid);
  }
}

}  // namespace tarnel::gui
