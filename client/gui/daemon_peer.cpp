// Whether the program behind the daemon's port is our user's daemon: before a password
// goes to it, and before the GUI decides that no daemon needs starting.
#include <mutex>

#include "base/strings.h"
#include "client/gui/daemon_peer.h"
#include "client/gui/texts.h"
#include "client/programs/programs.h"
#include "platform/http.h"
#include "platform/log.h"

namespace tarnel::gui {

namespace {

// "host:port" of an "http://host:port" base.
std::string addressOf(const std::string& base) {
  std::string_view rest(base);
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  return std::string(rest.substr(0, rest.find('/')));
}

// Where the system cannot tell, every check passes; the log says so once.
bool uncheckable(const platform::PeerIdentity& identity) {
  const std::string why = identity.uncheckable();
  if (why.empty()) return false;
  static std::once_flag logged;
  std::call_once(logged, [&] { platform::logLine(strprintf(texts::kLogDaemonUnchecked, why.c_str())); });
  return true;
}

}  // namespace

Status checkDaemonPeer(const platform::PeerIdentity& identity, const std::string& local, const std::string& peer) {
  if (uncheckable(identity)) return {};
  auto ours = identity.checkPeer(local, peer);
  if (!ours) return Error(strprintf(texts::kDaemonNotOurs, ours.error().text().c_str()));
  return {};
}

bool ourDaemonAnswers(platform::HttpClient& probe, const std::string& base, const platform::PeerIdentity& identity) {
  auto answer = probe.send({"GET", base + "/api/status", {}, ""});
  if (!answer || answer->status != 200) return false;
  if (uncheckable(identity)) return true;
  const std::string address = addressOf(base);
  Status ours = identity.checkListener(address, programs::fileOf(programs::kDaemon));
  if (ours) return true;
  // The wait after a start asks every 300 ms: one line per distinct reason is enough.
  static std::mutex mu;
  static std::string lastLogged;
  std::lock_guard lock(mu);
  if (ours.error().text() != lastLogged) {
    lastLogged = ours.error().text();
    platform::logf(texts::kLogPortNotOurs, address.c_str(), lastLogged.c_str());
  }
  return false;
}

}  // namespace tarnel::gui
