// Another user, for tests on POSIX: a child process that drops to the user "nobody"
// (which needs root, as the build machines run) and does what the test gives it.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tarnel::testsupport {

constexpr uid_t kNobody = 65534;

// A child process running as the user nobody. Only system calls run in it (this
// process has threads). `body` writes to `out` and reads `in`, which ends when the
// test calls finish().
class Nobody {
 public:
  explicit Nobody(const std::function<void(int out, int in)>& body) {
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(111);
      body(toParent[1], toChild[0]);
      ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    out_ = toParent[0];
    in_ = toChild[1];
  }
  ~Nobody() { finish(); }
  pid_t pid() const { return pid_; }

  // What the child wrote, up to its end of output (or one chunk with `once`).
  std::string read(bool once = false) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(out_, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<size_t>(n));
      if (once) break;
    }
    return text;
  }

  // Ends the child's input and waits for it; its exit code.
  int finish() {
    if (pid_ <= 0) return -1;
    ::close(in_);
    ::close(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

}  // namespace tarnel::testsupport
