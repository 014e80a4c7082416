// Socket owners from /proc/net/tcp and /proc/net/tcp6: one line per socket, with its
// local and remote address, its state and the uid of the user who created it.
#include "platform/peer_identity.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/tcp_endpoint.h"

namespace tarnel::platform {

namespace {

constexpr const char* kListening = "0A";
constexpr const char* kTimeWait = "06";  // a closed socket's remains, owned by no one (uid 0)

// The kernel prints each 32-bit word of the address as the number it is in memory,
// then the port as a number: 127.0.0.1:80 reads "0100007F:0050" on x86.
std::string procText(const TcpEndpoint& e) {
  std::string out;
  char word[9];
  for (int i = 0; i < (e.v6 ? 4 : 1); ++i) {
    std::uint32_t value;
    std::memcpy(&value, e.ip.data() + 4 * i, 4);
    std::snprintf(word, sizeof word, "%08X", value);
    out += word;
  }
  char port[6];
  std::snprintf(port, sizeof port, "%04X", e.port);
  return out + ":" + port;
}

struct SocketLine {
  std::string local, remote, state;
  unsigned long uid = 0;
};

// Calls `visit` for every socket of both tables (tcp6 is missing without IPv6). The
// tables are read line by line: on a busy machine they run to megabytes (every
// TIME_WAIT socket has its line), and a whole copy per connection check would leave
// the heap that large for good.
Status forEachSocket(const std::function<void(const SocketLine&)>& visit) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    if (!lines) {
      if (errno == ENOENT) continue;
      return Error(std::string("open ") + table + ": " + std::strerror(errno));
    }
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, queues, timer, retransmits;
      SocketLine s;
      if (fields >> slot >> s.local >> s.remote >> s.state >> queues >> timer >> retransmits >> s.uid) visit(s);
    }
    if (lines.bad()) return Error(std::string("read ") + table + ": " + std::strerror(errno));
  }
  return {};
}

// The uids of the sockets that `match` picks.
Result<std::vector<unsigned long>> ownersWhere(const std::function<bool(const SocketLine&)>& match) {
  std::vector<unsigned long> uids;
  Status read = forEachSocket([&](const SocketLine& s) {
    if (match(s)) uids.push_back(s.uid);
  });
  if (!read) return read.error();
  return uids;
}

std::string uidText(unsigned long uid) { return "uid " + std::to_string(uid); }

class ProcPeerIdentity : public PeerIdentity {
 public:
  std::string uncheckable() const override { return {}; }

  Status checkPeer(const std::string& local, const std::string& peer) const override {
    auto ours = parseTcpEndpoint(local);
    auto theirs = parseTcpEndpoint(peer);
    if (!ours) return ours.error();
    if (!theirs) return theirs.error();
    // The caller's socket sees the connection the other way round; a dual-stack caller
    // shows an IPv4 connection with mapped addresses in tcp6.
    const std::string wanted[][2] = {{procText(*theirs), procText(*ours)},
                                     {procText(v4Mapped(*theirs)), procText(v4Mapped(*ours))}};
    auto owners = ownersWhere([&](const SocketLine& s) {
      if (s.state == kTimeWait) return false;
      for (const auto& w : wanted) {
        if (s.local == w[0] && s.remote == w[1]) return true;
      }
      return false;
    });
    if (!owners) return owners.error();
    if (owners->empty()) return Error("the owner of the connection from " + peer + " cannot be found");
    for (unsigned long uid : *owners) {
      if (uid != ::geteuid()) return Error("the caller at " + peer + " runs as " + uidText(uid) + ", not as " + uidText(::geteuid()));
    }
    return {};
  }

  Status checkListener(const std::string& address, const std::string&) const override {
    auto endpoint = parseTcpEndpoint(address);
    if (!endpoint) return endpoint.error();
    const std::string wanted[] = {procText(*endpoint), procText(wildcardOf(*endpoint)),
                                  procText(v4Mapped(*endpoint)), procText(wildcardOf(v4Mapped(*endpoint)))};
    auto owners = ownersWhere([&](const SocketLine& s) {
      return s.state == kListening && std::find(std::begin(wanted), std::end(wanted), s.local) != std::end(wanted);
    });
    if (!owners) return owners.error();
    if (owners->empty()) return Error("nothing listens on " + address);
    for (unsigned long uid : *owners) {
      if (uid != ::geteuid()) {
        return Error("the program listening on " + address + " runs as " + uidText(uid) + ", not as " + uidText(::geteuid()));
      }
    }
    return {};
  }
};

}  // namespace

const PeerIdentity& systemPeerIdentity() {
  static const ProcPeerIdentity identity;
  return identity;
}

}  // namespace tarnel::platform
