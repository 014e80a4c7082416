/*
 * Runs a built program as a hidden child and tracks it through one mutex and one condition
 * variable. The output callback appends each chunk and notifies, and the waiter thread records the
 * exit code and waited_ and notifies. waitForOutput and wait sleep on that condition, and the
 * destructor kills the process and joins the waiter.
 */
#include "tests/e2e/program.h"

#include <filesystem>

#include "platform/paths.h"
#include "platform/signals.h"

namespace tarnel::e2e {

std::string built(const std::string& dir, const std::string& name) {
  // The test programs live in <build>/tests; the others in <build>/<dir>.
  std::filesystem::path tests = platform::dirName(platform::executablePath());
  // For a test program at <build>/tests/t, built("client", "tarneld") gives <build>/client/tarneld
  // plus the platform's executable suffix.
  return (tests.parent_path() / dir / (name + platform::exeSuffix())).string();
}

std::unique_ptr<Program> Program::start(const std::string& path, const std::vector<std::string>& args) {
  auto program = std::make_unique<Program>();
  platform::SpawnOptions options;
  options.program = path;
  options.args = args;
  options.hidden = true;
  Program* self = program.get();
  options.onOutput = [self](std::string_view chunk) {
    std::lock_guard lock(self->mu_);
    self->output_.append(chunk);
    self->changed_.notify_all();
  };
  auto process = platform::spawn(options);
  if (!process) return nullptr;
  program->process_ = std::move(*process);
  // Started only after process_ is set, since the thread calls its wait.
  program->waiter_ = std::thread([self] {
    auto result = self->process_->wait();
    std::lock_guard lock(self->mu_);
    self->exitCode_ = result ? *result : -1;
    self->waited_ = true;
    self->changed_.notify_all();
  });
  return program;
}

Program::~Program() {
  // A Program whose spawn failed has no waiter thread, and joining one that never ran would throw.
  if (!process_) return;
  (void)process_->kill();  // harmless once it has ended
  waiter_.join();
}

bool Program::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, limit, [&] { return waited_ || output_.find(text) != std::string::npos; });
  // Checked again after waking, so an end without the text returns false.
  return output_.find(text) != std::string::npos;
}

bool Program::waited() {
  std::lock_guard lock(mu_);
  return waited_;
}

std::string Program::output() {
  std::lock_guard lock(mu_);
  return output_;
}

int Program::wait() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return waited_; });
  return exitCode_;
}

void Program::kill() { (void)process_->kill(); }

void Program::interrupt() { platform::sendInterrupt(process_->pid()); }

std::string freshDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("tarnel-e2e-" + name);
  // Leftovers of an earlier run under the same name are removed first, so the directory starts
  // empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace tarnel::e2e
