// Who is at the other end of a loopback TCP connection, and who listens on a
// loopback port. The daemon's local API serves only programs of the user it runs as,
// and the desktop client sends a password only to a daemon of its own user: any other
// local user could otherwise log the daemon into a foreign account, or take the port
// first and collect the password.
//
// Windows asks the TCP table for the owning process and compares its token's user with
// ours; POSIX asks the kernel for the socket's owner uid (netlink's socket diagnostics,
// or the /proc/net/tcp tables where those are not answered). Wine reports no owning
// process for TCP connections, so there (and only there) the checks cannot be made.
#pragma once

#include <string>

#include "base/result.h"

namespace tarnel::platform {

class PeerIdentity {
 public:
  virtual ~PeerIdentity() = default;

  // Why the checks cannot be made on this system; empty where they can. Where it is
  // not empty every check passes, and callers log this text once.
  virtual std::string uncheckable() const = 0;

  // Passes when the process on the other side of our connection runs as our user.
  // `local` and `peer` ("ip:port", "[v6]:port") are the connection's ends as our socket
  // sees them. An owner that cannot be found is refused.
  virtual Status checkPeer(const std::string& local, const std::string& peer) const = 0;

  // Passes when every process listening on `address` ("ip:port") runs as our user and,
  // on Windows, is the program named `programFile` (e.g. "tarneld.exe", letter case
  // ignored; POSIX checks the user alone). No listener at all is refused.
  virtual Status checkListener(const std::string& address, const std::string& programFile) const = 0;
};

// The system's lookup; one instance for the process, safe to use from any thread.
const PeerIdentity& systemPeerIdentity();

// Who listens on a loopback port, compared with one process.
enum class ListenerProcess {
  kNone,      // nothing listens there
  kOnlyThat,  // the process asked about, and no other
  kAnother,   // another process, beside that one or instead of it
};

// Who listens on `address` ("ip:port") or on the wildcard address of its family with
// its port, compared with process `pid`: a program talks to a child's port only once
// it is sure that the child, and no squatter, holds it. Where sockets have no known
// owner (Wine), the answer is always kOnlyThat.
Result<ListenerProcess> listenerProcess(const std::string& address, int pid);

}  // namespace tarnel::platform
