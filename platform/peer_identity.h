// Who is at the other end of a loopback TCP connection, and who listens on a
// loopback port. The daemon's local API serves only programs of the user it runs as,
// and the desktop client sends a password only to a daemon of its own user: any other
// local user could otherwise log the daemon into a foreign account, or take the port
// first and collect the password.
//
// Windows asks the TCP table for the owning process and reads its token (user,
// integrity level, AppContainer); POSIX asks the kernel for the socket's owner uid
// (netlink's socket diagnostics, or the /proc/net/tcp tables where those are not
// answered). Wine reports no owning process for TCP connections, so there (and only
// there) the checks cannot be made.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

// A Windows token's mandatory integrity level (the label's RID). Processes of systems
// without such levels count as medium, the level of a user's ordinary programs.
enum class Integrity : unsigned long { kUntrusted = 0, kLow = 0x1000, kMedium = 0x2000, kHigh = 0x3000, kSystem = 0x4000 };

// What the system tells about a process at the other end of a connection.
struct PeerProcess {
  std::string user;      // who runs it: "uid 1000", or a SID "S-1-5-21-..."
  bool ourUser = false;  // the user this process runs as
  Integrity integrity = Integrity::kMedium;
  bool appContainer = false;  // a Windows sandbox (a browser's renderer, a packaged app)
  int pid = 0;                // 0 where the system does not tell (POSIX, Wine)
};

// Whether such a process may use what this one serves or be sent a password: our
// user's ordinary programs may; another user's may not, nor our user's sandboxed ones
// (a token below medium integrity, or an AppContainer), which hold what a web page or
// a downloaded tool could make them do. `who` begins the refusal's text.
Status admitPeer(const PeerProcess& process, const std::string& who);

class PeerIdentity {
 public:
  virtual ~PeerIdentity() = default;

  // Why the checks cannot be made on this system; empty where they can. Where it is
  // not empty every check passes, and callers log this text once.
  virtual std::string uncheckable() const = 0;

  // The processes holding the other end of our connection (more than one when a
  // socket was handed on). `local` and `peer` ("ip:port", "[v6]:port") are the
  // connection's ends as our socket sees them. An owner that cannot be found is an error.
  virtual Result<std::vector<PeerProcess>> peerProcesses(const std::string& local, const std::string& peer) const = 0;

  // Passes when every process listening on `address` ("ip:port") runs as our user and,
  // on Windows, is the program named `programFile` (e.g. "tarneld.exe", letter case
  // ignored; POSIX checks the user alone). No listener at all is refused.
  virtual Status checkListener(const std::string& address, const std::string& programFile) const = 0;

  // Passes when every process at the other end of our connection is admitted
  // (admitPeer); gives the user whose connection it is.
  Result<std::string> checkPeer(const std::string& local, const std::string& peer) const;

  // Whether process `pid` holds the other end of our connection. By the processes'
  // pids where the system tells them; POSIX looks for the connection's socket among
  // the process's open files. Where owners are unknown (Wine) the answer is no.
  virtual Result<bool> heldBy(int pid, const std::string& local, const std::string& peer) const;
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
