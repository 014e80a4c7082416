#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/process.h"

extern char** environ;

namespace tarnel::platform {
namespace {

constexpr size_t kChunkSize = 32 * 1024;

std::string errnoText(int error) {
  const char* description = strerrordesc_np(error);
  return description ? description : "error " + std::to_string(error);
}

// "signal: killed", as a wait reports a child ended by a signal.
std::string signalText(int sig) {
  const char* description = sigdescr_np(sig);
  if (!description) return "signal: signal " + std::to_string(sig);
  std::string text = description;
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return "signal: " + text;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Reads a child's output pipe on a thread of its own and hands on every chunk.
class OutputReader {
 public:
  static Result<std::unique_ptr<OutputReader>> start(Fd pipe, std::function<void(std::string_view)> onOutput) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Error("output reader: " + errnoText(errno));
    std::unique_ptr<OutputReader> reader(new OutputReader(std::move(pipe), std::move(onOutput)));
    reader->stopRead_.reset(ends[0]);
    reader->stopWrite_.reset(ends[1]);
    try {
      reader->thread_ = std::thread([r = reader.get()] { r->run(); });
    } catch (const std::system_error& e) {
      return Error(std::string("output reader: ") + e.what());
    }
    return reader;
  }

  ~OutputReader() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits until the pipe has ended, for at most `drain`, then stops reading. The pipe
  // ends once the child and everything it passed the pipe on to have closed it;
  // something that outlives the child with a copy would keep it open for good.
  void finish(std::chrono::milliseconds drain) {
    if (!thread_.joinable()) return;
    if (done_.wait_for(drain) != std::future_status::ready) {
      char stop = 0;
      while (::write(stopWrite_.get(), &stop, 1) < 0 && errno == EINTR) {
      }
    }
    thread_.join();
  }

 private:
  OutputReader(Fd pipe, std::function<void(std::string_view)> onOutput)
      : pipe_(std::move(pipe)), onOutput_(std::move(onOutput)), done_(ended_.get_future()) {}

  void run() {
    std::string buffer(kChunkSize, '\0');
    pollfd watched[2] = {{pipe_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) break;
      ssize_t n = ::read(pipe_.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      onOutput_(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    ended_.set_value();
  }

  Fd pipe_;
  std::function<void(std::string_view)> onOutput_;
  Fd stopRead_, stopWrite_;
  std::promise<void> ended_;
  std::future<void> done_;
  std::thread thread_;
};

// What a child has written before it ended is in the pipe already: reading it
// takes far less than this.
constexpr std::chrono::milliseconds kDrainAfterExit{1000};

class PosixProcess : public Process {
 public:
  PosixProcess(pid_t pid, std::unique_ptr<OutputReader> reader) : pid_(pid), reader_(std::move(reader)) {}

  ~PosixProcess() override {
    reader_.reset();
    std::lock_guard lock(mu_);
    if (!reaped_) {
      // Nobody waits for this child; reap it when it ends so it does not stay a
      // zombie. Only the pid leaves with the thread.
      std::thread([pid = pid_] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }

  int pid() const override { return pid_; }

  Result<int> wait() override {
    if (result_) return *result_;
    // Wait without reaping, so that kill() never meets a pid that the system
    // may already have given to another process.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) return Error("wait: " + errnoText(errno));
    }
    int status = 0;
    {
      std::lock_guard lock(mu_);
      while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return Error("wait: " + errnoText(errno));
      }
      reaped_ = true;
    }
    if (reader_) reader_->finish(kDrainAfterExit);
    if (WIFSIGNALED(status)) {
      result_ = Error(signalText(WTERMSIG(status)));
    } else {
      result_ = WEXITSTATUS(status);
    }
    return *result_;
  }

  Status kill() override {
    std::lock_guard lock(mu_);
    if (reaped_) return Error("process already finished");
    if (::kill(pid_, SIGKILL) != 0) return Error("kill: " + errnoText(errno));
    return {};
  }

 private:
  const pid_t pid_;
  std::unique_ptr<OutputReader> reader_;
  std::mutex mu_;  // guards reaped_ against a concurrent kill()
  bool reaped_ = false;
  std::optional<Result<int>> result_;
};

// The file name of the process's executable; empty when it cannot be read
// (another user's process, a kernel thread).
std::string imageNameOf(pid_t pid) {
  char target[4096];
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) == sizeof target) return "";
  std::string path(target, static_cast<size_t>(n));
  // A program file replaced or removed since the start still names the process.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path.substr(path.find_last_of('/') + 1);
}

// The program's path as exec wants it: a name without "/" is looked up in PATH, as
// a shell would; a name found nowhere stays as it is and fails at exec.
std::string findProgram(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return program;
    dirs.remove_prefix(colon + 1);
  }
}

// What the child does between fork and exec, all prepared by the parent.
struct ChildPlan {
  const char* program = nullptr;
  char** argv = nullptr;
  const char* workingDir = nullptr;  // null: ours
  int stdio[3] = {-1, -1, -1};       // -1: inherit ours
  bool detached = false;
  bool tied = false;  // ends with the thread that spawned it
  pid_t parent = 0;
  int report = -1;  // where a failure's errno goes
};

// Closes every descriptor from `from` up to `to` (inclusive).
void closeRange(unsigned from, unsigned to) {
  if (from > to) return;
  if (::syscall(SYS_close_range, from, to, 0) == 0) return;
  // Kernels before 5.9: one by one, up to the limit of open descriptors.
  struct rlimit limit {};
  unsigned last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<unsigned>(limit.rlim_cur) - 1
                      : 65535;
  for (unsigned fd = from; fd <= std::min(to, last); ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void failChild(int report) {
  int error = errno;
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Runs in the child: async-signal-safe calls only.
[[noreturn]] void runChild(const ChildPlan& plan) {
  if (plan.tied) {
    // Killed as soon as the spawning thread ends, however the daemon ends. The
    // daemon may have ended before this line: then no signal will ever come.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(plan.report);
    if (::getppid() != plan.parent) ::_exit(127);
  }
  if (plan.detached && ::setsid() < 0) failChild(plan.report);  // out of our session and terminal
  for (int target = 0; target < 3; ++target) {
    int fd = plan.stdio[target];
    if (fd < 0) continue;
    // dup2 onto itself would keep close-on-exec set.
    if (fd == target ? ::fcntl(fd, F_SETFD, 0) < 0 : ::dup2(fd, target) < 0) failChild(plan.report);
  }
  if (plan.workingDir && ::chdir(plan.workingDir) != 0) failChild(plan.report);
  // Nothing of ours beyond the standard handles reaches the child: no socket, no
  // pipe, whichever library opened it without close-on-exec.
  const unsigned report = static_cast<unsigned>(plan.report);
  closeRange(3, report - 1);
  closeRange(report + 1, ~0U);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, environ);
  failChild(plan.report);
}

}  // namespace

Result<std::unique_ptr<Process>> spawn(const SpawnOptions& options) {
  // Everything the child needs is made here: between fork and exec it may only make
  // async-signal-safe calls (no allocation, no locks).
  const std::string program = findProgram(options.program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  plan.detached = options.detached;
  plan.tied = options.endsWithUs;
  plan.parent = getpid();

  Fd readEnd, writeEnd, nullInput, nullOutput, logFile;
  if (options.onOutput || !options.outputFile.empty() || options.hidden || options.detached) {
    nullInput.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (nullInput.get() < 0) return Error("open /dev/null: " + errnoText(errno));
    plan.stdio[0] = nullInput.get();
  }
  if (options.onOutput) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + errnoText(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    plan.stdio[1] = plan.stdio[2] = writeEnd.get();
  } else if (!options.outputFile.empty()) {
    logFile.reset(::open(options.outputFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (logFile.get() < 0) return Error("open " + options.outputFile + ": " + errnoText(errno));
    plan.stdio[1] = plan.stdio[2] = logFile.get();
  } else if (options.hidden || options.detached) {
    nullOutput.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (nullOutput.get() < 0) return Error("open /dev/null: " + errnoText(errno));
    plan.stdio[1] = plan.stdio[2] = nullOutput.get();
  }

  // The child reports a failure before exec through this pipe; exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error("pipe: " + errnoText(errno));
  Fd reportRead(report[0]), reportWrite(report[1]);
  plan.report = reportWrite.get();

  // No signal handler of ours may run in the child before exec.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = ::fork();
  if (pid == 0) runChild(plan);  // never returns
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return Error("start " + options.program + ": " + errnoText(forkError));

  reportWrite.reset();
  writeEnd.reset();  // the child holds its copy; EOF comes when it (and its heirs) close it
  int childError = 0;
  ssize_t n;
  while ((n = ::read(reportRead.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Error("start " + options.program + ": " + errnoText(childError));
  }
  std::unique_ptr<OutputReader> reader;
  if (readEnd.get() >= 0) {
    auto started = OutputReader::start(std::move(readEnd), options.onOutput);
    if (!started) {
      // Nobody would read its output, so it would block on its first full pipe.
      ::kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return started.error();
    }
    reader = std::move(*started);
  }
  return std::unique_ptr<Process>(new PosixProcess(pid, std::move(reader)));
}

void killByImageName(const std::string& imageName) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    if (imageNameOf(static_cast<pid_t>(pid)) == imageName) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  closedir(proc);
}

bool processAlive(int pid) {
  // kill(0) and kill(-1) would address process groups.
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // An ended child that nobody reaped yet still answers kill(); it is not alive.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace tarnel::platform

namespace tarnel::platform {

Status killProcess(int pid) {
  if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return Error("kill " + std::to_string(pid) + ": " + std::strerror(errno));
  return {};
}

void exitNow(int code) { _exit(code); }

}  // namespace tarnel::platform
