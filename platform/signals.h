// Console stop requests: Ctrl+C, Ctrl+Break, console close, log-off and shut-down
// on Windows; SIGINT and SIGTERM on POSIX.
#pragma once

#include <stop_token>

namespace tarnel::platform {

// While alive, a stop request from the console or the system calls
// `source.request_stop()`. Only one may exist at a time. On Windows, a console
// close / log-off / shut-down keeps the process alive until this object is
// destroyed (or the system's grace period ends), so clean-up can finish.
class StopSignals {
 public:
  explicit StopSignals(std::stop_source source);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// Sends the console interrupt (SIGINT) to another process. Windows delivers Ctrl+C
// only within one console, so there it returns false and does nothing.
bool sendInterrupt(int pid);

}  // namespace tarnel::platform
