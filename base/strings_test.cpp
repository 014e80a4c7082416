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
}

}  // namespace
}  // namespace tarnel
