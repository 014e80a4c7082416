// A gate that slow work in a test waits at until the test opens it, or until the
// work's stop is requested, so tests can hold a server's workers busy on purpose.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tarnel::testsupport {

class Gate {
 public:
  // True when opened; false when `stop` was requested (or after a minute: a hang guard,
  // not a timing check).
  bool wait(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    ++waiting_;
    changed_.notify_all();
    return changed_.wait_for(lock, stop, std::chrono::minutes(1), [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  // Blocks until `n` callers have reached the gate in all; false after a minute.
  bool awaitWaiting(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  bool open_ = false;
  int waiting_ = 0;
};

}  // namespace tarnel::testsupport
