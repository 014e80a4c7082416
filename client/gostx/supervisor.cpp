#include <atomic>
#include <filesystem>
#include <list>
#include <system_error>
#include <thread>

#include "base/strings.h"
#include "client/gostx/engine_output.h"
#include "client/gostx/gostx.h"
#include "client/gostx/texts.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process_info.h"

namespace tarnel::gostx {
namespace {

// The engine's configuration file: its API address and the login, and how it logs.
// Other users can read a program's command line, so the login goes here, in a file of
// ours alone, and the command line only names the file. The log is JSON whatever the
// engine's default, so that its lines can be sorted (see engine_output.h).
std::string apiConfig(const std::string& apiAddr, const std::string& login) {
  const auto colon = login.find(':');
  jsonx::Json auth = {{"username", login.substr(0, colon)}, {"password", login.substr(colon + 1)}};
  return jsonx::Json{{"api", {{"addr", apiAddr}, {"auth", std::move(auth)}}},
                     {"log", {{"level", "info"}, {"format", "json"}}}}
      .dump();
}

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The engine runs in a folder of its own, so a relative path (of the engine program,
// of that folder) is taken from ours now; a bare program name is left to the search.
std::string absoluteFromHere(const std::string& path) {
  std::filesystem::path p = fsPath(path.empty() ? "." : path);
  if (p.is_absolute() || (!path.empty() && !p.has_parent_path())) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  if (ec) return path;
  const std::u8string text = absolute.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

// Why the process ended, as a wait reports it; empty for exit status 0.
std::string exitFailure(const Result<int>& exit) {
  if (!exit) return exit.error().text();
  return *exit == 0 ? "" : strprintf(texts::kExitStatus, *exit);
}

class EngineSupervisor final : public Supervisor {
 public:
  EngineSupervisor(std::string path, std::string apiAddr, std::string workDir,
                   std::shared_ptr<ApiCredential> credential, LogSink log)
      : path_(absoluteFromHere(path)),
        apiAddr_(std::move(apiAddr)),
        workDir_(absoluteFromHere(workDir)),
        configFile_(platform::joinPath(workDir_, kApiConfigFile)),
        credential_(std::move(credential)),
        log_(std::move(log)) {}

  // Kills a held engine and joins every watcher, so no thread outlives `this`.
  ~EngineSupervisor() override {
    Stop();
    std::list<Watcher> watchers;
    {
      std::lock_guard lock(mu_);
      watchers.swap(watchers_);
    }
    for (Watcher& w : watchers) w.thread.join();
  }

  Result<bool> Start() override {
    std::lock_guard lock(mu_);
    if (cmd_) return false;
    joinFinishedWatchers();

    // A fresh book per engine: what the previous one said is over, and its output
    // reader, which may still drain, writes to the old book only.
    auto problems = std::make_shared<ServiceProblemBook>();
    auto output = std::make_shared<EngineOutput>(log_, problems);

    // A fresh login per start: the previous engine's login dies with it.
    std::string login = ApiCredential::generate();
    credential_->set(login);
    Status written = platform::createDirectories(workDir_, 0700);
    if (written) written = platform::writeFileSynced(configFile_, apiConfig(apiAddr_, login), 0600);
    if (!written) {
      lastErr_ = written.error().text();
      return written.error();
    }
    platform::SpawnOptions options;
    options.program = path_;
    options.args = {"-C", configFile_};
    options.workingDir = workDir_;
    options.hidden = true;
    options.endsWithUs = true;  // even a daemon that is killed leaves no engine behind
    options.onOutput = [output](std::string_view chunk) { output->write(chunk); };
    auto spawned = platform::spawn(options);
    if (!spawned) {
      removeConfigFile();
      lastErr_ = spawned.error().text();
      return spawned.error();
    }

    std::shared_ptr<platform::Process> process = std::move(*spawned);
    cmd_ = process;
    problems_ = std::move(problems);
    lastErr_.clear();
    log_(strprintf(texts::kLogStarted, process->pid(), apiAddr_.c_str()));
    Watcher& watcher = watchers_.emplace_back();
    try {
      watcher.thread = std::thread([this, process, output, &done = watcher.done]() mutable {
        watch(std::move(process), *output, done);
      });
    } catch (const std::system_error& e) {
      // Without a watcher nobody would reap the engine or see it end: give it up.
      watchers_.pop_back();
      cmd_.reset();
      (void)process->kill();
      lastErr_ = texts::kWatcherFailed + std::string(e.what());
      return Error(lastErr_);
    }
    return true;
  }

  bool Running() const override {
    std::lock_guard lock(mu_);
    return cmd_ != nullptr;
  }

  std::string LastError() const override {
    std::lock_guard lock(mu_);
    return lastErr_;
  }

  void Stop() override {
    std::shared_ptr<platform::Process> process;
    {
      std::lock_guard lock(mu_);
      process = std::move(cmd_);
    }
    // The watcher reaps the process and logs its end; a failed kill (it ended
    // already) changes nothing.
    if (process) (void)process->kill();
  }

  std::map<std::string, ServiceProblem> ServiceProblems() const override {
    std::shared_ptr<ServiceProblemBook> problems;
    {
      std::lock_guard lock(mu_);
      problems = problems_;
    }
    return problems ? problems->all() : std::map<std::string, ServiceProblem>{};
  }

  int Pid() const override {
    std::lock_guard lock(mu_);
    return cmd_ ? cmd_->pid() : 0;
  }

  Result<platform::ListenerProcess> ApiListener() const override {
    int pid = 0;
    {
      std::lock_guard lock(mu_);
      if (cmd_) pid = cmd_->pid();
    }
    if (pid != 0) return platform::listenerProcess(apiAddr_, pid);
    // Nothing held: whoever listens there is not our engine.
    auto listener = platform::listenerProcess(apiAddr_, platform::currentProcessId());
    if (listener && *listener != platform::ListenerProcess::kNone) return platform::ListenerProcess::kAnother;
    return listener;
  }

 private:
  struct Watcher {
    std::thread thread;
    std::atomic<bool> done = false;  // set as the thread's last step
  };

  void watch(std::shared_ptr<platform::Process> process, EngineOutput& output, std::atomic<bool>& done) {
    Result<int> exit = process->wait();
    // The output has been delivered by now: its last, unfinished line goes before the
    // exit entry, so that the log reads in order.
    output.finish();
    std::string failure = exitFailure(exit);
    {
      std::lock_guard lock(mu_);
      if (cmd_ == process) cmd_.reset();
      // Also when another engine is held by now: the last failure is what counts.
      if (!failure.empty()) lastErr_ = failure;
      // A newer engine's file stays; under mu_, so no Start writes it meanwhile.
      if (!cmd_) removeConfigFile();
    }
    process.reset();
    log_(texts::kLogExited + (failure.empty() ? std::string(texts::kExitedCleanly) : failure));
    done = true;
  }

  void removeConfigFile() const {
    std::error_code ignored;  // gone already: nothing to do
    std::filesystem::remove(fsPath(configFile_), ignored);
  }

  // Called with mu_ held; a finished watcher needs nothing more from mu_.
  void joinFinishedWatchers() {
    for (auto it = watchers_.begin(); it != watchers_.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      it = watchers_.erase(it);
    }
  }

  const std::string path_;
  const std::string apiAddr_;
  const std::string workDir_;
  const std::string configFile_;
  const std::shared_ptr<ApiCredential> credential_;
  const LogSink log_;

  mutable std::mutex mu_;
  std::shared_ptr<platform::Process> cmd_;  // the engine held, if any
  std::string lastErr_;
  std::shared_ptr<ServiceProblemBook> problems_;  // the newest start's
  std::list<Watcher> watchers_;  // one per started engine; std::list keeps `done` in place
};

}  // namespace

std::unique_ptr<Supervisor> NewSupervisor(std::string path, std::string apiAddr, std::string workDir,
                                          std::shared_ptr<ApiCredential> credential, LogSink log) {
  if (!credential) credential = std::make_shared<ApiCredential>();
  if (!log) log = [](std::string_view message) { platform::logLine(message); };
  return std::make_unique<EngineSupervisor>(std::move(path), std::move(apiAddr), std::move(workDir),
                                            std::move(credential), std::move(log));
}

}  // namespace tarnel::gostx
