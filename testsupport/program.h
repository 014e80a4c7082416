// What the stand-in programs' entry points share.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>

#include "base/result.h"
#include "platform/files.h"

namespace tarnel::testsupport {

// Blocks until `stop` is requested (Ctrl+C and the like, through platform::StopSignals).
inline void waitForStop(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any woken;
  std::unique_lock lock(mu);
  woken.wait(lock, stop, [] { return false; });
}

// Written under a temporary name and renamed, so whoever polls for the file never reads
// half of it.
inline Status writeFileWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  if (auto s = platform::writeFile(temporary, text, 0644); !s) return s;
  return platform::replaceFile(temporary, path);
}

// The address a stand-in listens on, for a test that started it on port 0.
inline Status writePortFile(const std::string& path, const std::string& address) {
  return writeFileWhole(path, address + "\n");
}

}  // namespace tarnel::testsupport
