#include "platform/args.h"

namespace tarnel::platform {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  return {argv, argv + argc};
}

bool commandLineVisibleToOtherUsers() { return true; }

// Terminals here take UTF-8 as it is.
void prepareConsoleOutput() {}

}  // namespace tarnel::platform
