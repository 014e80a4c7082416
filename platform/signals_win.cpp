#include <windows.h>

#include <mutex>
#include <optional>

#include "platform/signals.h"

namespace tarnel::platform {
namespace {

// How long a console close, log-off or shut-down waits for clean-up. The system
// ends the process after about 5 s anyway.
constexpr DWORD kCleanupGraceMs = 4000;

// The handler runs on a thread the system creates, possibly while the
// StopSignals object is being destroyed, so this state is never freed.
struct Shared {
  std::mutex mu;
  std::optional<std::stop_source> source;                         // set while a StopSignals is alive
  HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset
};

Shared& shared() {
  static Shared* instance = new Shared;
  return *instance;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  Shared& s = shared();
  std::stop_source source;
  {
    std::lock_guard lock(s.mu);
    if (!s.source) return FALSE;
    source = *s.source;
  }
  source.request_stop();  // outside the lock: stop callbacks may do anything
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning ends the process at once; hold it until clean-up is done.
      WaitForSingleObject(s.released, kCleanupGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals(std::stop_source source) {
  Shared& s = shared();
  {
    std::lock_guard lock(s.mu);
    s.source = std::move(source);
    ResetEvent(s.released);
  }
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  Shared& s = shared();
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  std::lock_guard lock(s.mu);
  s.source.reset();
  SetEvent(s.released);
}

}  // namespace tarnel::platform

namespace tarnel::platform {

bool sendInterrupt(int) { return false; }

}  // namespace tarnel::platform
