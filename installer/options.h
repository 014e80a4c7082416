// tarnel-setup's command line and the mode it picks.
#pragma once

#include <string>
#include <vector>

namespace tarnel::installer {

struct Options {
  std::string dir;
  bool nolaunch = false, noshortcuts = false, quiet = false, noreg = false, upgrade = false;
};

enum class Mode { kUpgrade, kSilent, kWizard };

struct CommandLine {
  Options options;
  // -1: go on; otherwise end with this code (the usage or the error went to `output`).
  int exitCode = -1;
  std::string output;
};

// Parses the arguments after the program name: one or two hyphens, the directory's
// value after a blank or "=", switches without a separate value ("-quiet=false").
// Anything else, a stray word included, ends with the usage and code 2; "-h" with 0.
CommandLine parseCommandLine(const std::vector<std::string>& args);
// "upgrade" wins; "quiet" or "nolaunch" install silently; otherwise the wizard.
Mode modeOf(const Options& options);

}  // namespace tarnel::installer
