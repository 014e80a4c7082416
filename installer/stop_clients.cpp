// Stopping the programs an install replaces, and starting them again after a
// failed one. Only this user's processes run from the install folder (and the
// daemon's own engine) are ours: a GOST the user runs for something else, or a
// copy of the client elsewhere, is none of the installer's business.
#include "client/programs/programs.h"
#include "installer/install.h"
#include "platform/paths.h"

namespace tarnel::installer {

namespace {
using namespace std::chrono_literals;
// The GUI may start the daemon again, and the daemon the engine, while we stop them;
// each round ends what it finds, until a round finds nothing.
constexpr int kStopRounds = 10;
constexpr auto kAfterCloseRequest = 500ms;
constexpr auto kBetweenRounds = 100ms;

}  // namespace

RunningClients Installer::stopClients(const std::string& dir) {
  RunningClients was;
  for (int round = 0; round < kStopRounds; ++round) {
    const programs::ownPrograms ours = programs::ownProgramsIn(machine_.processes(), dir);
    if (ours.empty()) break;
    was.gui = was.gui || !ours.guis.empty();
    was.daemon = was.daemon || !ours.daemons.empty();
    if (round == 0 && !ours.guis.empty()) {
      for (int pid : ours.guis) machine_.askToEnd(pid);
      machine_.sleep(kAfterCloseRequest);
    }
    for (const auto* pids : {&ours.guis, &ours.daemons, &ours.engines}) {
      for (int pid : *pids) machine_.terminate(pid);
    }
    machine_.sleep(kBetweenRounds);
  }
  return was;
}

void Installer::restart(const std::string& dir) {
  // The GUI starts the daemon, and the daemon the engine.
  if (stopped_.gui) {
    (void)machine_.start(platform::joinPath(dir, programs::windowsFileOf(programs::kGui)), false);
  } else if (stopped_.daemon) {
    (void)machine_.start(platform::joinPath(dir, programs::windowsFileOf(programs::kDaemon)), true);
  }
}

}  // namespace tarnel::installer
