// What the system tells about a running process: its resident memory, threads and open
// handles, and the processes it started. For soak runs that watch a daemon for leaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

struct ProcessUsage {
  std::int64_t residentBytes = 0;  // resident set (POSIX) / working set (Windows)
  int threads = 0;
  int handles = 0;  // open file descriptors (POSIX) / kernel handles (Windows)
};

// Fails when the process is gone or may not be inspected.
Result<ProcessUsage> processUsage(int pid);

int currentProcessId();

struct ChildProcess {
  int pid = 0;
  std::string name;  // the executable's file name ("gost.exe"); POSIX: at most 15 characters of it
};

// The living processes whose parent is `pid`.
std::vector<ChildProcess> childProcesses(int pid);

struct UserProcess {
  int pid = 0;
  int parentPid = 0;
  std::string image;  // full path of its executable
};

// The living processes of the user we run as (owner of their token / real uid), but
// not this one, with their executables: the system's process list, read once.
std::vector<UserProcess> userProcesses();

// Asks a process to end as a user would: WM_CLOSE to its top-level windows on
// Windows, SIGTERM on POSIX. It may ignore the request.
void askToEnd(int pid);

}  // namespace tarnel::platform
