#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/signals.h"

namespace tarnel::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr char kSignalByte = 's';
constexpr char kQuitByte = 'q';

// The handler may only do async-signal-safe work, so it writes one byte into a
// pipe and the watcher thread does the rest.
std::atomic<int> wakeWriteFd{-1};  // lock-free, so the handler may read it

void onSignal(int) {
  int saved = errno;
  char byte = kSignalByte;
  [[maybe_unused]] ssize_t n = ::write(wakeWriteFd, &byte, 1);
  errno = saved;
}

struct Registration {
  int pipeFds[2] = {-1, -1};
  struct sigaction previous[std::size(kSignals)];
  std::thread watcher;
};

std::unique_ptr<Registration> active;  // that of the one live StopSignals

void watch(int readFd, std::stop_source source) {
  for (;;) {
    char byte = 0;
    ssize_t n = ::read(readFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kQuitByte) return;
    source.request_stop();
  }
}

}  // namespace

StopSignals::StopSignals(std::stop_source source) {
  auto reg = std::make_unique<Registration>();
  // Non-blocking write end: a flood of signals must never block the handler.
  if (::pipe2(reg->pipeFds, O_CLOEXEC) == 0) fcntl(reg->pipeFds[1], F_SETFL, O_NONBLOCK);
  wakeWriteFd = reg->pipeFds[1];
  reg->watcher = std::thread(watch, reg->pipeFds[0], std::move(source));
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &reg->previous[i]);
  active = std::move(reg);
}

StopSignals::~StopSignals() {
  std::unique_ptr<Registration> reg = std::move(active);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &reg->previous[i], nullptr);
  char quit = kQuitByte;
  // The watcher drains the pipe, so a full pipe frees up again.
  while (::write(reg->pipeFds[1], &quit, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  reg->watcher.join();
  wakeWriteFd = -1;
  ::close(reg->pipeFds[0]);
  ::close(reg->pipeFds[1]);
}

}  // namespace tarnel::platform

namespace tarnel::platform {

bool sendInterrupt(int pid) { return pid > 0 && ::kill(pid, SIGINT) == 0; }

}  // namespace tarnel::platform
