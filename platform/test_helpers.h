// Small helpers shared by the platform tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/crypto.h"
#include "platform/paths.h"

namespace tarnel::platform::testing {

// Blocks until the source's stop is requested; false after a minute (a hang
// guard, not a timing check).
inline bool awaitStop(std::stop_source& source) {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  std::stop_callback onStop(source.get_token(), [&] {
    std::lock_guard lock(mu);
    stopped = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  return cv.wait_for(lock, std::chrono::minutes(1), [&] { return stopped; });
}

// A UTF-8 path as std::filesystem wants it (a plain std::string would be read in
// the ANSI code page on Windows).
inline std::filesystem::path toPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The helper program built beside the test program.
inline std::string childPath() {
  return joinPath(dirName(executablePath()), std::string("platform_test_child") + exeSuffix());
}

// A fresh directory under the temporary directory, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& stem)
      : path_(joinPath(tempDir(), stem + "-" + sha256Hex(randomBytes(16)).substr(0, 12))) {
    std::filesystem::create_directories(toPath(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(toPath(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tarnel::platform::testing
