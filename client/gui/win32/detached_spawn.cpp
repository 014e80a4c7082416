// The spawn options of a program the desktop client leaves running.
#include "client/gui/win32/detached_spawn.h"

#include <utility>

#include "platform/paths.h"

namespace tarnel::gui {

platform::SpawnOptions detachProcess(const std::string& program, std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.workingDir = platform::dirName(program);
  options.hidden = true;    // SW_HIDE, CREATE_NO_WINDOW, standard handles on NUL
  options.detached = true;  // DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP: it outlives us
  return options;
}

}  // namespace tarnel::gui
