/*
 * Reads and writes the single text lines of the relay link. parseLine drops an optional trailing
 * carriage return and checks the length. It then splits on single spaces and accepts a line only
 * when its verb, word count and arguments all fit one Line kind; anything else becomes an Error
 * quoting at most 64 bytes of the line. formatLine writes each kind so that parseLine reads it
 * back, and newToken makes tokens in exactly the form isToken accepts.
 */
#include "standins/relay/wire.h"

#include <charconv>
#include <vector>

#include "base/strings.h"
#include "platform/crypto.h"

namespace tarnel::relay {

namespace {

// Splits on every single space, so a doubled space yields an empty word: "BIND tcp  80" gives four
// words and is refused as an unknown request.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    auto space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out;
}

// Exactly 32 characters, lowercase hex only, the form newToken produces; "A" to "F" are refused.
bool isToken(std::string_view t) {
  if (t.size() != 32) return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Error bad(const char* why, std::string_view line) {
  return Error(strprintf("relay link: %s: %.64s", why, std::string(line).c_str()));
}

}  // namespace

Result<Line> parseLine(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // Measured after the carriage return is dropped, so a line of exactly kMaxLine bytes still
  // passes.
  if (text.size() > kMaxLine) return bad("line too long", text);
  const auto w = words(text);
  if (w.empty()) return bad("empty line", text);
  Line line;
  const std::string_view verb = w[0];
  if (verb == "OK" && w.size() == 1) {
    line.kind = Line::Kind::kOk;
  } else if ((verb == "PING" || verb == "PONG") && w.size() == 1) {
    line.kind = verb == "PING" ? Line::Kind::kPing : Line::Kind::kPong;
  } else if (verb == "ERROR") {
    line.kind = Line::Kind::kError;
    // Everything after "ERROR ", spaces included, is the reason; a bare "ERROR" gives an empty
    // one.
    line.text = text.size() > 6 ? std::string(text.substr(6)) : "";
  } else if (verb == "BIND" && w.size() == 3) {
    line.kind = Line::Kind::kBind;
    if (w[1] == "tcp") {
      line.proto = Proto::kTcp;
    } else if (w[1] == "udp") {
      line.proto = Proto::kUdp;
    } else {
      return bad("unknown protocol", text);
    }
    auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), line.port);
    // The whole word must be digits in range: "80x" leaves end short of the word's end, and "-1"
    // parses but is below 1.
    if (ec != std::errc() || end != w[2].data() + w[2].size() || line.port < 1 || line.port > 65535)
      return bad("port must be 1 to 65535", text);
  } else if ((verb == "CONNECT" || verb == "REFUSE" || verb == "ACCEPT") && w.size() == 2) {
    line.kind = verb == "CONNECT" ? Line::Kind::kConnect
                : verb == "REFUSE" ? Line::Kind::kRefuse
                                   : Line::Kind::kAccept;
    if (!isToken(w[1])) return bad("bad token", text);
    line.text = std::string(w[1]);
  } else {
    return bad("unknown request", text);
  }
  return line;
}

std::string formatLine(const Line& line) {
  switch (line.kind) {
    case Line::Kind::kBind:
      return strprintf("BIND %s %d\n", protoName(line.proto), line.port);
    case Line::Kind::kOk:
      return "OK\n";
    case Line::Kind::kError: {
      // One line whatever the reason says.
      std::string reason = line.text.substr(0, kMaxLine - 8);
      for (char& c : reason) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      return "ERROR " + reason + "\n";
    }
    case Line::Kind::kConnect:
      return "CONNECT " + line.text + "\n";
    case Line::Kind::kRefuse:
      return "REFUSE " + line.text + "\n";
    case Line::Kind::kAccept:
      return "ACCEPT " + line.text + "\n";
    case Line::Kind::kPing:
      return "PING\n";
    case Line::Kind::kPong:
      return "PONG\n";
  }
  return "\n";
}

const char* protoName(Proto proto) {
  return proto == Proto::kUdp ? "udp" : "tcp";
}

std::string newToken() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : platform::randomBytes(16)) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace tarnel::relay
