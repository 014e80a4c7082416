// The probe the start-up and the settings' restart wait on.
#include "client/gui/win32/daemon_reachable.h"

#include <condition_variable>
#include <mutex>

#include "client/gui/daemon_api.h"
#include "client/gui/daemon_peer.h"
#include "platform/http.h"

namespace tarnel::gui {

// Another user's program answering on the port is no daemon of ours: one is started,
// and it fails visibly on the taken port instead of the GUI talking to a stranger.
bool daemonReachable() {
  static const auto probe = platform::newHttpClient({std::chrono::milliseconds(500)});
  return ourDaemonAnswers(*probe, kDaemonBase);
}

bool waitDaemon(std::chrono::milliseconds limit, std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::mutex m;
  std::condition_variable_any woken;
  while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) {
    if (daemonReachable()) return true;
    std::unique_lock lock(m);
    woken.wait_for(lock, stop, std::chrono::milliseconds(300), [] { return false; });
  }
  return false;
}

}  // namespace tarnel::gui
