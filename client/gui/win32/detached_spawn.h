// How the desktop client starts a program that outlives it (the daemon, the installer).
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnel::gui {

// Spawn options for `program` with `args`: window hidden, no console, detached, run in
// the program's own folder.
platform::SpawnOptions detachProcess(const std::string& program, std::vector<std::string> args = {});

}  // namespace tarnel::gui
