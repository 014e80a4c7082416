#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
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

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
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

class PosixProcess : public Process {
 public:
  PosixProcess(pid_t pid, int outputFd, std::function<void(std::string_view)> onOutput) : pid_(pid) {
    if (outputFd >= 0) reader_ = std::thread(readOutput, outputFd, std::move(onOutput));
  }

  ~PosixProcess() override {
    if (reader_.joinable()) reader_.join();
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
    if (reader_.joinable()) reader_.join();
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
  static void readOutput(int fd, std::function<void(std::string_view)> onOutput) {
    Fd pipe(fd);
    std::string buffer(kChunkSize, '\0');
    for (;;) {
      ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      onOutput(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
  }

  const pid_t pid_;
  std::thread reader_;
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

}  // namespace

Result<std::unique_ptr<Process>> spawn(const SpawnOptions& options) {
  FileActions files;
  SpawnAttributes attrs;
  Fd readEnd, writeEnd;
  if (options.onOutput) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + errnoText(errno));
    readEnd.reset(fds[0]);  // never dup2'd in the child, so O_CLOEXEC keeps it out
    writeEnd.reset(fds[1]);
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&files.actions, writeEnd.get(), 2);
  } else if (!options.outputFile.empty()) {
    // Opened in the child, so a file that cannot be opened fails the spawn.
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 1, options.outputFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&files.actions, 1, 2);
  } else if (options.hidden || options.detached) {
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, 1, 2);
  }
  if (!options.workingDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&files.actions, options.workingDir.c_str());
  }
  short flags = POSIX_SPAWN_SETSIGMASK;
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&attrs.attributes, &noSignals);
  if (options.detached) flags |= POSIX_SPAWN_SETSID;  // out of our session and terminal
  posix_spawnattr_setflags(&attrs.attributes, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp: a bare name ("taskkill") is looked up in PATH, a path is used as is.
  int error =
      posix_spawnp(&pid, options.program.c_str(), &files.actions, &attrs.attributes, argv.data(), environ);
  if (error != 0) return Error("start " + options.program + ": " + errnoText(error));
  writeEnd.reset();  // the child holds its copy; EOF comes when it (and its heirs) close it
  return std::unique_ptr<Process>(new PosixProcess(pid, readEnd.release(), options.onOutput));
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

}  // namespace tarnel::platform
