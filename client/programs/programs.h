// Which of the user's running processes are this client's: what an install, an
// upgrade or a restart of the daemon stops, and nothing else.
#pragma once

#include <string>
#include <vector>

#include "platform/process_info.h"

namespace tarnel::programs {

// This client's programs among the user's running processes (process ids).
struct ownPrograms {
  std::vector<int> guis, daemons, engines;
  bool empty() const { return guis.empty() && daemons.empty() && engines.empty(); }
};
// The GUI, daemon and engine whose executables lie in `dir` (letter case and
// separators ignored), and the engines those daemons started wherever they lie.
ownPrograms ownProgramsIn(const std::vector<platform::UserProcess>& running, const std::string& dir);

}  // namespace tarnel::programs
