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
