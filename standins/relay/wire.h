// The relay link between the engine stand-in and the relay stand-in: what each side
// writes and how the other reads it. The protocol is told in standins/README.md.
//
// Every connection starts with one text line (at most kMaxLine bytes, "\n" at the end):
//   BIND tcp|udp PORT   the engine asks the relay to bind PORT; the relay answers
//                       "OK" or "ERROR text", and the connection stays the binding's
//                       control link: the relay sends "CONNECT TOKEN" for each new
//                       public connection or datagram flow, the engine may answer
//                       "REFUSE TOKEN". Closing the link unbinds the port. The relay
//                       also sends "PING" now and then; the engine answers "PONG".
//   ACCEPT TOKEN        a data connection from the engine for one CONNECT; after this
//                       line it carries the connection's bytes (tcp) or its datagrams,
//                       each a 2-byte big-endian length and the payload (udp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel::relay {

inline constexpr std::size_t kMaxLine = 256;
inline constexpr std::size_t kMaxDatagram = 65535;

enum class Proto { kTcp, kUdp };

struct Line {
  enum class Kind { kBind, kOk, kError, kConnect, kRefuse, kAccept, kPing, kPong } kind = Kind::kOk;
  Proto proto = Proto::kTcp;  // kBind
  int port = 0;               // kBind
  std::string text{};         // the token (kConnect, kRefuse, kAccept) or the reason (kError)
};

// One line without its "\n"; an error names what is wrong with it.
Result<Line> parseLine(std::string_view line);
// The line with its "\n".
std::string formatLine(const Line& line);

const char* protoName(Proto proto);
// 32 random hexadecimal characters; a data connection must show one the relay handed out.
std::string newToken();

}  // namespace tarnel::relay
