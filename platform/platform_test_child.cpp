// A helper program for the process tests. It runs its arguments as a small script:
//   out TEXT     writes TEXT to standard output
//   err TEXT     writes TEXT to standard error
//   big N        writes N bytes "x" to standard output
//   cwd          writes the working directory, hex-encoded, and a line end
//   args ...     writes every remaining argument hex-encoded, one per line, and ends
//   spawn-heir   starts "sleep" in a copy of itself that inherits our standard output
//                and error and outlives us, writes its pid, hex-encoded, and a line end
//   sleep        sleeps for ten minutes (until killed)
//   fds          (POSIX) writes each open file descriptor, hex-encoded, one per line
//   spawn-tied   starts "sleep" in a copy of itself that ends with us, writes its
//                pid, hex-encoded, and a line end
//   exit N       ends with exit code N
//   exit-now N   ends with exit code N through exitNow, while a thread that never
//                ends still runs (a normal exit would abort on it)
//   ctrl-c FILE  (Windows, in a console of its own) sends itself Ctrl+C while a
//                StopSignals lives and writes "stopped" to FILE once the stop was
//                requested; then sends Ctrl+C again without it, which must end the
//                process (exit code 5 if it survives, 3 if no stop came, 4 if no
//                event could be sent)
// Arguments are read from the wide command line on Windows, like the client does,
// and hex keeps their bytes intact through any text-mode translation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/args.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/test_helpers.h"

#ifndef _WIN32
#include <dirent.h>
#endif

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/signals.h"
#endif

namespace {

void write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

std::string hexLine(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xf];
  }
  return hex + "\n";
}

// Starts "sleep" in a copy of this program and writes its pid, hex-encoded, and a
// line end; false when it could not be started. A tied copy is hidden and ends with
// us; an untied one gets copies of our standard output and error, and lives on.
bool spawnSleepingCopy(bool tied) {
  tarnel::platform::SpawnOptions options;
  options.program = tarnel::platform::executablePath();
  options.args = {"sleep"};
  options.hidden = tied;
  options.endsWithUs = tied;
  auto child = tarnel::platform::spawn(options);
  if (!child) return false;
  write(stdout, hexLine(std::to_string((*child)->pid())));
  return true;
}

#ifndef _WIN32
// Every descriptor we hold, apart from the one that lists them.
std::string openDescriptors() {
  std::string lines;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return lines;
  const std::string own = std::to_string(dirfd(dir));
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != own) lines += hexLine(name);
  }
  closedir(dir);
  return lines;
}
#endif

#ifdef _WIN32
int ctrlC(const std::string& file) {
  {
    std::stop_source source;
    tarnel::platform::StopSignals signals(source);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 4;
    if (!tarnel::platform::testing::awaitStop(source)) return 3;
  }
  std::ofstream(std::filesystem::path(std::u8string(file.begin(), file.end()))) << "stopped";
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 5;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = tarnel::platform::commandLineArgs(argc, argv);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& command = args[i];
    bool hasValue = i + 1 < args.size();
    if (command == "out" && hasValue) {
      write(stdout, args[++i]);
    } else if (command == "err" && hasValue) {
      write(stderr, args[++i]);
    } else if (command == "big" && hasValue) {
      write(stdout, std::string(std::strtoul(args[++i].c_str(), nullptr, 10), 'x'));
    } else if (command == "cwd") {
      std::u8string dir = std::filesystem::current_path().u8string();
      write(stdout, hexLine(std::string(dir.begin(), dir.end())));
    } else if (command == "args") {
      std::string lines;
      for (size_t j = i + 1; j < args.size(); ++j) lines += hexLine(args[j]);
      write(stdout, lines);
      return 0;
#ifndef _WIN32
    } else if (command == "fds") {
      write(stdout, openDescriptors());
#endif
    } else if (command == "spawn-tied" || command == "spawn-heir") {
      if (!spawnSleepingCopy(command == "spawn-tied")) return 101;
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::minutes(10));
    } else if (command == "exit" && hasValue) {
      return std::atoi(args[++i].c_str());
    } else if (command == "exit-now" && hasValue) {
      std::thread busy([] { std::this_thread::sleep_for(std::chrono::minutes(10)); });
      tarnel::platform::exitNow(std::atoi(args[++i].c_str()));
#ifdef _WIN32
    } else if (command == "ctrl-c" && hasValue) {
      return ctrlC(args[++i]);
#endif
    } else {
      write(stderr, "platform_test_child: unknown command " + command + "\n");
      return 100;
    }
  }
  return 0;
}
