// The parts of child-process handling that are the same on every platform.
#include "platform/process.h"

namespace tarnel::platform {

Result<int> runAndWait(const std::string& program, const std::vector<std::string>& args) {
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.hidden = true;
  auto process = spawn(options);
  if (!process) return process.error();
  return (*process)->wait();
}

}  // namespace tarnel::platform
