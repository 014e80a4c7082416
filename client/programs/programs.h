// The client's programs by name, and which of the user's running processes are this
// client's: what an install, an upgrade or a restart of the daemon stops, and nothing
// else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/process_info.h"

namespace tarnel::programs {

// The client's programs, installed side by side in one folder; each file is the name
// and the platform's executable suffix.
inline constexpr std::string_view kDaemon = "tarneld";
inline constexpr std::string_view kGui = "tarnel-gui";
inline constexpr std::string_view kEngine = "gost";
inline constexpr std::string_view kSetup = "tarnel-setup";
inline constexpr std::string_view kUninstaller = "tarnel-uninstall";

// `program`'s file on this platform: "tarneld.exe" on Windows, "tarneld" elsewhere
// (where the daemon and its engine run headless). Inline, so that a program needing
// only the names does not take ownProgramsIn's object with them.
inline std::string fileOf(std::string_view program) {
  return std::string(program) + platform::exeSuffix();
}
// Its file on Windows, whatever the platform: what an install holds, and the images
// ownProgramsIn looks for.
inline std::string windowsFileOf(std::string_view program) {
  return std::string(program) + ".exe";
}

// This client's programs among the user's running processes (process ids).
struct ownPrograms {
  std::vector<int> guis, daemons, engines;
  bool empty() const { return guis.empty() && daemons.empty() && engines.empty(); }
};
// The GUI, daemon and engine whose executables lie in `dir` (letter case and
// separators ignored), and the engines those daemons started wherever they lie.
ownPrograms ownProgramsIn(const std::vector<platform::UserProcess>& running, const std::string& dir);

}  // namespace tarnel::programs
