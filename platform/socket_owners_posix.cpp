#include "platform/socket_owners_posix.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace tarnel::platform {

namespace {

// ---- netlink: the kernel's socket diagnostics ----

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;

  // Sends one TCP request and calls `visit` for each socket in the answer. Returns 0,
  // or the error number of the failure: the kernel's own answer (ENOENT: no such
  // socket, or no TCP diagnostics at all) or that of the socket calls.
  int ask(inet_diag_req_v2 request, std::uint16_t flags, const std::function<void(const inet_diag_msg&)>& visit) {
    if (fd_ < 0) return errno;
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    message.request = request;
    message.request.sdiag_protocol = IPPROTO_TCP;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      return errno;
    }
    alignas(nlmsghdr) char answer[16384];
    for (;;) {
      const ssize_t got = ::recv(fd_, answer, sizeof answer, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      auto left = static_cast<unsigned>(got);
      for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE) return 0;
        if (h->nlmsg_type == NLMSG_ERROR) {
          return -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
        }
        if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
          visit(*static_cast<const inet_diag_msg*>(NLMSG_DATA(h)));
        }
      }
      // An exact lookup is answered by a single message; a dump ends with NLMSG_DONE.
      if (!(flags & NLM_F_DUMP)) return 0;
    }
  }

 private:
  int fd_;
};

bool probeNetlink() {
  // A dump of no state matches no socket: it answers "done" where TCP diagnostics work.
  inet_diag_req_v2 nothing{};
  nothing.sdiag_family = AF_INET;
  nothing.idiag_states = 0;
  return NetlinkSocket().ask(nothing, NLM_F_DUMP, [](const inet_diag_msg&) {}) == 0;
}

Result<std::vector<SocketOwner>> ownersFromNetlink(const TcpEndpoint& local, const TcpEndpoint& remote) {
  inet_diag_req_v2 lookup{};
  lookup.sdiag_family = local.v6 ? AF_INET6 : AF_INET;
  // A caller's socket is established; what is closing or closed holds no caller.
  lookup.idiag_states = 1u << TCP_ESTABLISHED;
  lookup.id.idiag_sport = htons(local.port);
  lookup.id.idiag_dport = htons(remote.port);
  const std::size_t size = local.v6 ? 16 : 4;
  std::memcpy(lookup.id.idiag_src, local.ip.data(), size);
  std::memcpy(lookup.id.idiag_dst, remote.ip.data(), size);
  lookup.id.idiag_cookie[0] = lookup.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  std::vector<SocketOwner> owners;
  const int failure = NetlinkSocket().ask(lookup, 0, [&](const inet_diag_msg& m) {
    // Where no connection matches, the kernel's lookup falls back to a listener on the
    // local end, and an exact lookup finds sockets in any state.
    if (m.idiag_state != TCP_ESTABLISHED) return;
    if (m.id.idiag_dport != lookup.id.idiag_dport) return;
    owners.push_back({m.idiag_uid, m.idiag_inode});
  });
  if (failure != 0 && failure != ENOENT) {
    return Error(std::string("look up the connection's owner: ") + std::strerror(failure));
  }
  return owners;
}

// ---- /proc/net/tcp and /proc/net/tcp6 ----

constexpr const char* kEstablished = "01";
constexpr const char* kListening = "0A";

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
  unsigned long inode = 0;
};

// Calls `visit` for every socket of both tables (tcp6 is missing without IPv6). The
// tables are read line by line: on a busy machine they run to megabytes (every
// TIME_WAIT socket has its line), and a whole copy per check would leave the heap that
// large for good.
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
      std::string slot, queues, timer, retransmits, timeout;
      SocketLine s;
      if (fields >> slot >> s.local >> s.remote >> s.state >> queues >> timer >> retransmits >> s.uid >> timeout >>
          s.inode) {
        visit(s);
      }
    }
    if (lines.bad()) return Error(std::string("read ") + table + ": " + std::strerror(errno));
  }
  return {};
}

// The sockets that `match` picks.
Result<std::vector<SocketLine>> socketsWhere(const std::function<bool(const SocketLine&)>& match) {
  std::vector<SocketLine> picked;
  Status read = forEachSocket([&](const SocketLine& s) {
    if (match(s)) picked.push_back(s);
  });
  if (!read) return read.error();
  return picked;
}

Result<std::vector<SocketOwner>> ownersFromTables(const TcpEndpoint& local, const TcpEndpoint& remote) {
  // A dual-stack program shows an IPv4 connection with mapped addresses in tcp6.
  const std::string wanted[][2] = {{procText(local), procText(remote)},
                                   {procText(v4Mapped(local)), procText(v4Mapped(remote))}};
  auto sockets = socketsWhere([&](const SocketLine& s) {
    if (s.state != kEstablished) return false;
    for (const auto& w : wanted) {
      if (s.local == w[0] && s.remote == w[1]) return true;
    }
    return false;
  });
  if (!sockets) return sockets.error();
  std::vector<SocketOwner> owners;
  for (const SocketLine& s : *sockets) owners.push_back({s.uid, s.inode});
  return owners;
}

}  // namespace

bool netlinkAnswersSocketLookups() {
  static const bool answers = probeNetlink();
  return answers;
}

Result<std::vector<SocketOwner>> connectionOwners(const TcpEndpoint& local, const TcpEndpoint& remote,
                                                  SocketSource source) {
  return source == SocketSource::kNetlink ? ownersFromNetlink(local, remote) : ownersFromTables(local, remote);
}

Result<std::vector<ListeningSocket>> listeningSockets(const TcpEndpoint& address) {
  const std::string wanted[] = {procText(address), procText(wildcardOf(address)), procText(v4Mapped(address)),
                                procText(wildcardOf(v4Mapped(address)))};
  auto sockets = socketsWhere([&](const SocketLine& s) {
    return s.state == kListening && std::find(std::begin(wanted), std::end(wanted), s.local) != std::end(wanted);
  });
  if (!sockets) return sockets.error();
  std::vector<ListeningSocket> out;
  for (const SocketLine& s : *sockets) out.push_back({s.uid, s.inode});
  return out;
}

Result<std::vector<unsigned long>> socketInodesOf(int pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  std::filesystem::directory_iterator files(dir, ec);
  if (ec) return Error("read " + dir + ": " + ec.message());
  std::vector<unsigned long> inodes;
  for (const auto& file : files) {
    // A descriptor closed since the listing has no link any more: it is not a socket of it.
    const std::string target = std::filesystem::read_symlink(file.path(), ec).string();
    unsigned long inode = 0;
    if (!ec && std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) inodes.push_back(inode);
  }
  return inodes;
}

}  // namespace tarnel::platform
