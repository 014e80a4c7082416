// Socket owners from the kernel: the caller's end of each connection is looked up over
// netlink where the kernel answers there, in the /proc/net tables otherwise.
#include "platform/peer_identity.h"

#include <algorithm>

#include <unistd.h>

#include "platform/socket_owners_posix.h"

namespace tarnel::platform {

namespace {

std::string uidText(unsigned long uid) { return "uid " + std::to_string(uid); }

class KernelPeerIdentity : public PeerIdentity {
 public:
  std::string uncheckable() const override { return {}; }

  Result<std::vector<PeerProcess>> peerProcesses(const std::string& local, const std::string& peer) const override {
    auto owners = peerSockets(local, peer);
    if (!owners) return owners.error();
    std::vector<PeerProcess> processes;
    for (const SocketOwner& owner : *owners) processes.push_back({uidText(owner.uid), owner.uid == ::geteuid()});
    return processes;
  }

  Result<bool> heldBy(int pid, const std::string& local, const std::string& peer) const override {
    auto owners = peerSockets(local, peer);
    if (!owners) return owners.error();
    if (owners->empty()) return false;
    auto held = socketInodesOf(pid);
    if (!held) return held.error();
    for (const SocketOwner& owner : *owners) {
      if (std::find(held->begin(), held->end(), owner.inode) != held->end()) return true;
    }
    return false;
  }

  // The sockets at the other end of our connection (ends `local`, `peer`), which see
  // it the other way round. The daemon asks once per connection on its event loop, so
  // this takes the quick source.
  static Result<std::vector<SocketOwner>> peerSockets(const std::string& local, const std::string& peer) {
    auto ours = parseTcpEndpoint(local);
    auto theirs = parseTcpEndpoint(peer);
    if (!ours) return ours.error();
    if (!theirs) return theirs.error();
    const SocketSource source = netlinkAnswersSocketLookups() ? SocketSource::kNetlink : SocketSource::kProcTables;
    return connectionOwners(*theirs, *ours, source);
  }

  Status checkListener(const std::string& address, const std::string&) const override {
    auto endpoint = parseTcpEndpoint(address);
    if (!endpoint) return endpoint.error();
    auto listeners = listeningSockets(*endpoint);
    if (!listeners) return listeners.error();
    if (listeners->empty()) return Error("nothing listens on " + address);
    for (const ListeningSocket& listener : *listeners) {
      if (listener.uid != ::geteuid()) {
        return Error("the program listening on " + address + " runs as " + uidText(listener.uid) + ", not as " +
                     uidText(::geteuid()));
      }
    }
    return {};
  }
};

}  // namespace

const PeerIdentity& systemPeerIdentity() {
  static const KernelPeerIdentity identity;
  return identity;
}

Result<ListenerProcess> listenerProcess(const std::string& address, int pid) {
  auto endpoint = parseTcpEndpoint(address);
  if (!endpoint) return endpoint.error();
  auto listeners = listeningSockets(*endpoint);
  if (!listeners) return listeners.error();
  if (listeners->empty()) return ListenerProcess::kNone;
  auto held = socketInodesOf(pid);
  if (!held) return held.error();
  for (const ListeningSocket& listener : *listeners) {
    if (std::find(held->begin(), held->end(), listener.inode) == held->end()) return ListenerProcess::kAnother;
  }
  return ListenerProcess::kOnlyThat;
}

}  // namespace tarnel::platform
