// The decision on a peer, the same on every system; the facts come from the system's
// PeerIdentity.
#include "platform/peer_identity.h"

namespace tarnel::platform {

// Checks run in a fixed order and the first failure is the answer, so another user's sandboxed
// process is refused for its user. Integrity compares the enum's values: 0x1000 reads "low",
// anything below it "untrusted".
Status admitPeer(const PeerProcess& process, const std::string& who) {
  if (!process.ourUser) return Error(who + " runs as " + process.user + ", not as our user");
  if (process.appContainer) return Error(who + " runs in an AppContainer sandbox");
  if (process.integrity < Integrity::kMedium) {
    return Error(who + " runs at " + (process.integrity < Integrity::kLow ? "untrusted" : "low") + " integrity");
  }
  return {};
}

// Every process must be admitted and the first refusal is returned; the user reported is the first
// process's.
Result<std::string> PeerIdentity::checkPeer(const std::string& local, const std::string& peer) const {
  auto processes = peerProcesses(local, peer);
  if (!processes) return processes.error();
  if (processes->empty()) return Error("the owner of the connection with " + peer + " cannot be found");
  for (const PeerProcess& process : *processes) {
    if (Status admitted = admitPeer(process, "the process at " + peer); !admitted) return admitted.error();
  }
  return processes->front().user;
}

Result<bool> PeerIdentity::heldBy(int pid, const std::string& local, const std::string& peer) const {
  auto processes = peerProcesses(local, peer);
  if (!processes) return processes.error();
  for (const PeerProcess& process : *processes) {
    // A pid of 0 never matches, so where owners have no pid the answer is false.
    if (process.pid != 0 && process.pid == pid) return true;
  }
  return false;
}

}  // namespace tarnel::platform
