// A program of the build started for an end-to-end test: its output is collected
// and can be waited on; it is killed when the test lets go of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace tarnel::e2e {

// Path of a program built beside the test programs, e.g. built("client", "tarneld").
std::string built(const std::string& dir, const std::string& name);

class Program {
 public:
  static std::unique_ptr<Program> start(const std::string& path, const std::vector<std::string>& args);
  ~Program();  // kills it if it still runs

  // Waits until the output holds `text`; false after `limit`, or at once when the
  // program ended without writing it.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60));
  std::string output();
  int pid() const { return process_->pid(); }
  // Whether it has ended (all its output is in by then).
  bool waited();
  // Waits for the end; the exit code, or -1 when it was ended by a signal.
  int wait();
  void kill();
  // POSIX: SIGINT, as Ctrl+C would send.
  void interrupt();

 private:
  std::unique_ptr<platform::Process> process_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string output_;
  bool waited_ = false;
  int exitCode_ = 0;
  // Waits for the end from the start, so that a test learns of it without asking.
  std::thread waiter_;
};

// A fresh empty directory for one test.
std::string freshDir(const std::string& name);

}  // namespace tarnel::e2e
