#include "base/strings.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(Strings, TrimAndFold) {
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("  "), "");
  EXPECT_EQ(trimRight("http://x///", '/'), "http://x");
  EXPECT_EQ(trimRight("///", '/'), "");
  EXPECT_TRUE(equalFold("Public_Port", "public_port"));
  EXPECT_FALSE(equalFold("port", "ports"));
  EXPECT_EQ(strprintf("%s=%d", "n", 42), "n=42");
}

TEST(Strings, TrimUnicodeSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\u3000demo@tarnel.local\u3000", "demo@tarnel.local"},  // ideographic space from a Chinese IME
      {"\u00a0 127.0.0.1:3389\t\u2003", "127.0.0.1:3389"},
      {"\u3000\u00a0 \u205f", ""},
      {"中 文\u3000内容", "中 文\u3000内容"},  // inside stays
      {"名称", "名称"},
      {"\xe3\x80", "\xe3\x80"},  // a cut-off sequence is no space
      {"\x85x\xa0", "\x85x\xa0"},  // nor are stray bytes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimUnicodeSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarnel

#include <vector>

#include "base/base64.h"

namespace tarnel {
namespace {

const std::string kCut = "…";

TEST(BoundedText, EscapesControlsAndCutsAtCharacters) {
  struct Case {
    std::string text;
    size_t cap;
    std::string want;
  };
  const Case cases[] = {
      {"plain 中文 text", 100, "plain 中文 text"},
      {"\x1b[31mred\x1b[0m", 100, "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0bel\a del\x7f", 13), 100, "nul\\x00bel\\x07 del\\x7f"},
      {"tab\tstays", 100, "tab\tstays"},
      {"\r\n", 100, "\\x0d\\x0a"},
      {"c1 \xc2\x9b is a control, \xc2\xa0 is not", 100, "c1 \\xc2\\x9b is a control, \xc2\xa0 is not"},
      {"bad \xff\xc3( utf-8", 100, "bad \\xff\\xc3( utf-8"},
      {"\xe4\xb8", 100, "\\xe4\\xb8"},  // a sequence cut short
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef" + kCut},
      {"中文", 5, "中" + kCut},        // never half a character
      {"ab\x1b", 5, "ab" + kCut},     // nor half an escape
      // Bidirectional controls would reorder what a reader of the line sees.
      {"a\u202eb\u2066c\u200fd\u061ce", 100, "a\\u202eb\\u2066c\\u200fd\\u061ce"},
      {"\u2014 dash, \u2028 stays", 100, "\u2014 dash, \u2028 stays"},
      {std::string(1 << 20, '\x1b'), 256, std::string(64 * 4, 'x') + kCut},  // replaced below
  };
  for (const Case& c : cases) {
    if (c.text.size() == 1 << 20) {
      // A megabyte of escapes: capped, and not one raw ESC left.
      const std::string out = boundedText(c.text, c.cap);
      EXPECT_LE(out.size(), c.cap + kCut.size());
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
      EXPECT_TRUE(out.starts_with("\\x1b\\x1b")) << out.substr(0, 20);
      continue;
    }
    EXPECT_EQ(boundedText(c.text, c.cap), c.want) << c.text;
  }
}

TEST(Base64, RoundTripsAndRejectsGarbage) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)}) {
    auto back = base64Decode(base64Encode(s));
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
  for (const char* bad : {"Zm9", "Zm9v!A==", "Z===", "Zg=A"}) EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  // Padding whose unused bits are not zero: "Zh==" and "Zm9=" would read as "f" and "fo".
  for (const char* loose : {"Zh==", "Zm9=", "dG4PrW9="}) EXPECT_FALSE(base64Decode(loose).has_value()) << loose;
}

}  // namespace
}  // namespace tarnel
