// The daemon's process, as the desktop client starts and stops it.
#pragma once

#include <string>

#include "base/result.h"

namespace tarnel::gui {

// tarneld.exe beside this program (just the file name when our own path is unknown).
std::string daemonPath();
// Starts daemonPath() detached, with the service address from client.json and its log
// in logDir(); does not wait for it to answer (waitDaemon does).
Status startDaemon();
// Ends this user's daemon and engine that run from this program's folder; failures are ignored.
void stopDaemon();

}  // namespace tarnel::gui
