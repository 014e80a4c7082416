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
