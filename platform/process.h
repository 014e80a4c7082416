// Child processes: spawn (hidden, detached, or with one output pipe), pid, wait,
// kill; and running a system tool to completion. A child inherits no handle of ours
// beyond its standard input, output and error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

struct SpawnOptions {
  std::string program;            // path of the executable
  std::vector<std::string> args;  // arguments after the program name
  std::string workingDir;         // empty: our own working directory
  // Windows: no console and no visible window (CREATE_NO_WINDOW, SW_HIDE).
  bool hidden = false;
  // The child outlives us and is not part of our console or process group.
  bool detached = false;
  // The child is ended when we end, however we end. Windows: it joins a job object
  // that kills its members when our last handle to it closes. Linux: a parent-death
  // signal (SIGKILL), which comes when the spawning *thread* ends, so spawn such a
  // child from a thread that lives as long as the child should.
  bool endsWithUs = false;
  // Standard output and standard error of the child go into one pipe; each chunk
  // read (up to 32 KiB) is handed to this callback on a reader thread. When unset,
  // the child inherits our standard handles (or gets none when detached/hidden).
  std::function<void(std::string_view chunk)> onOutput;
  // Standard output and standard error of the child are appended to this file
  // (created when missing; opening it may fail the spawn), standard input is the null
  // device. Ignored when onOutput is set. The file stays open in the child only, and
  // may be renamed while the child writes to it.
  std::string outputFile;
};

// A started child. Destroying the object neither waits for nor kills the child;
// it only releases our handles (after joining the output reader).
class Process {
 public:
  virtual ~Process() = default;
  virtual int pid() const = 0;
  // Blocks until the child has ended and its output (if piped) has been delivered.
  // The result is the exit code; a child ended by a signal reports an Error
  // ("signal: killed"). Call it from one thread only.
  virtual Result<int> wait() = 0;
  // Forced termination (TerminateProcess with exit code 1 / SIGKILL). Safe to call
  // from any thread, also while another thread waits, and after the child ended.
  virtual Status kill() = 0;
};

Result<std::unique_ptr<Process>> spawn(const SpawnOptions& options);

// Runs a program hidden, waits for it and returns its exit code.
Result<int> runAndWait(const std::string& program, const std::vector<std::string>& args);

// Ends every process of ours whose executable file name is `imageName`
// ("tarneld.exe"), like "taskkill /F /IM". On Windows it returns once they are gone (up
// to ten seconds each); elsewhere it only sends SIGKILL. Failures are ignored.
void killByImageName(const std::string& imageName);

// Forced termination of the process with this id (SIGKILL / TerminateProcess).
Status killProcess(int pid);

// Whether a process with this id is still alive.
bool processAlive(int pid);

// Ends this process at once with `code`: no destructors, no exit handlers, and so
// nothing that could wait for another thread (or, on Windows, a DLL's shutdown).
[[noreturn]] void exitNow(int code);

}  // namespace tarnel::platform
