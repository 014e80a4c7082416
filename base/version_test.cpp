#include "base/version.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnel {
namespace {

// Each pair is compared both ways: `order` is +1 when `a` is the higher version, -1 when
// `b` is, 0 when neither (an upgrade to it is a repair, and the update check keeps quiet).
TEST(Versions, CompareAsNumbersBothWays) {
  const struct {
    const char *a, *b;
    int order;
  } cases[] = {
      {"1.0.14", "1.0.13", +1},
      {"1.10.0", "1.9.0", +1},  // numbers, not text
      {"10.0.0", "9.99.99", +1},
      {"1.0.13", "1.0.13", 0},
      {"v1.0.14", "1.0.13", +1},
      {"v1.0.13", "1.0.13", 0},
      {"  v1.0.14\n", "1.0.13", +1},
      {"V1.0.14", "1.0.13", -1},     // only a lower-case v is dropped: 0.0.14
      {"1.0.13-beta", "1.0.13", 0},  // the suffix plays no part
      {"1.0.14-rc.9", "1.0.13", +1},
      {"1.10.0-rc.1", "1.9.12", +1},
      {"1.0.13.1", "1.0.13", 0},  // fields after the third are ignored
      {"1.1", "1.0.13", +1},      // the missing patch counts 0
      {"2.0rc1", "1.9.9", +1},    // fields 2, 0, 0
      {"", "1.0.13", -1},
      {"garbage", "0.0.1", -1},
      {"garbage", "", 0},
      {"1.0. +14", "1.0.13", +1},                  // blanks and a plus sign before the digits
      {"1.0.-14", "1.0.0", 0},                     // cut at the "-": fields 1, 0, 0
      {"1.0.99999999999999999999", "1.0.13", -1},  // does not fit: counts 0
      {"1.0.9223372036854775807", "1.0.13", +1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer(c.a, c.b), c.order > 0) << c.a << " against " << c.b;
    EXPECT_EQ(newer(c.b, c.a), c.order < 0) << c.b << " against " << c.a;
  }
  EXPECT_EQ(splitVer("v2.0rc1.7.9"), (versionNumbers{2, 0, 7}));
  EXPECT_EQ(splitVer("1.+9223372036854775807.+9223372036854775808"), (versionNumbers{1, INT64_MAX, 0}));
}

}  // namespace
}  // namespace tarnel
