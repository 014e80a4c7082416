// The relay link's lines: what each side writes reads back the same, and whatever
// else a peer may send is refused with a reason instead of being half understood.
#include <gtest/gtest.h>

#include "standins/relay/wire.h"

namespace tarnel::relay {
namespace {

TEST(RelayWire, LinesReadBackAsWritten) {
  const std::string token = newToken();
  ASSERT_EQ(token.size(), 32u);
  // Two calls must differ, a coarse check that the bytes are random.
  EXPECT_NE(token, newToken());
  const Line lines[] = {{Line::Kind::kBind, Proto::kTcp, 20001}, {Line::Kind::kBind, Proto::kUdp, 65535},
                        {Line::Kind::kOk},
                        {Line::Kind::kError, Proto::kTcp, 0, "port in use"},
                        {Line::Kind::kConnect, Proto::kTcp, 0, token},
                        {Line::Kind::kRefuse, Proto::kTcp, 0, token},
                        {Line::Kind::kAccept, Proto::kTcp, 0, token},
                        {Line::Kind::kPing},
                        {Line::Kind::kPong}};
  for (const Line& line : lines) {
    const std::string text = formatLine(line);
    ASSERT_EQ(text.back(), '\n');
    // parseLine takes a line without its newline, as a reader that split on it would hand over.
    auto back = parseLine(text.substr(0, text.size() - 1));
    ASSERT_TRUE(back.ok()) << text << back.error().text();
    EXPECT_EQ(back->kind, line.kind) << text;
    EXPECT_EQ(back->text, line.text) << text;
    // Only kBind carries proto and port; for the other kinds they stay at their defaults on both
    // sides.
    if (line.kind == Line::Kind::kBind) {
      EXPECT_EQ(back->proto, line.proto) << text;
      EXPECT_EQ(back->port, line.port) << text;
    }
  }
  // A reason never breaks the line.
  EXPECT_EQ(formatLine({Line::Kind::kError, Proto::kTcp, 0, "a\nb\rc"}), "ERROR a b c\n");
}

TEST(RelayWire, AnythingElseIsRefused) {
  // Thirty-two 'a's are a valid token, so each ACCEPT case below fails only for what it changes:
  // one character short, uppercase letters, or an extra word.
  const std::string token(32, 'a');
  // The last case holds a NUL after "8", where from_chars stops, so the port word is not all
  // digits; "bind" shows that verbs are case-sensitive.
  for (const std::string& bad : std::vector<std::string>{"", "BIND", "BIND tcp", "BIND sctp 80", "BIND tcp 0", "BIND tcp 65536", "BIND tcp 80x", "BIND tcp -1",
        "BIND tcp 80 extra", "bind tcp 80", "CONNECT", "ACCEPT " + token.substr(1), "ACCEPT " + std::string(32, 'G'),
        "ACCEPT " + token + " x", "OK now", "PING now", "PONG " + token, "HELLO", std::string(300, 'A'), std::string("BIND tcp 8\0", 11)}) {
    auto line = parseLine(bad);
    EXPECT_FALSE(line.ok()) << bad;
    if (!line.ok()) {
      EXPECT_FALSE(line.error().text().empty());
    }
  }
}

}  // namespace
}  // namespace tarnel::relay
