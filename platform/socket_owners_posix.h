// Who owns a TCP socket, found by its two ends (private to platform/, POSIX only).
//
// Two sources answer it. The kernel's socket diagnostics over netlink look up the one
// socket by its ends in microseconds. The text tables of /proc/net list every socket;
// with many connections open or closing they take milliseconds to make and to read,
// so they serve only where netlink does not answer (a kernel without its TCP part, a
// sandbox that refuses netlink sockets).
#pragma once

#include <vector>

#include "base/result.h"
#include "platform/tcp_endpoint.h"

namespace tarnel::platform {

enum class SocketSource { kNetlink, kProcTables };

// Whether netlink answers socket lookups on this system (asked once per process).
bool netlinkAnswersSocketLookups();

struct SocketOwner {
  unsigned long uid = 0;    // its owner
  unsigned long inode = 0;  // names it among a process's open files ("socket:[INODE]")
};

// The owners of the live sockets (neither listening nor closed) whose own end is
// `local` and whose other end is `remote`; empty when there is none. An IPv4 pair also
// finds the socket of a dual-stack program that sees it as ::ffff:a.b.c.d.
Result<std::vector<SocketOwner>> connectionOwners(const TcpEndpoint& local, const TcpEndpoint& remote,
                                                  SocketSource source);

using ListeningSocket = SocketOwner;

// The sockets listening on `address` or on the wildcard address of its family with its
// port (from the tables: listeners are looked up once per login or engine start, not
// once per connection).
Result<std::vector<ListeningSocket>> listeningSockets(const TcpEndpoint& address);

// The inodes of the sockets that process `pid` holds open (from /proc/PID/fd; a
// process of another user cannot be read).
Result<std::vector<unsigned long>> socketInodesOf(int pid);

}  // namespace tarnel::platform
