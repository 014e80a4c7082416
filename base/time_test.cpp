/*
 * Tests RFC 3339 parsing and formatting: round trips that keep the written offset, a table of
 * rejected inputs, and the default Time as the zero time.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(Rfc3339, RoundTripsAndKeepsOffset) {
  struct Case {
    const char* in;
    const char* nano;  // formatted back with fraction
    std::int64_t unix;
  };
  // The second and third cases are one instant written in two zones, so they share one Unix value.
  // The formatted text keeps each case's offset, drops trailing fraction zeros and writes "z" as
  // "Z". The last case subtracts a negative offset and gets 1799.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 0},
      {"2026-12-16T17:38:57.120+08:00", "2026-12-16T17:38:57.12+08:00", 1797413937},
      {"2026-12-16T09:38:57.000000001z", "2026-12-16T09:38:57.000000001Z", 1797413937},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", Time::kZeroUnix},
      {"1969-12-31T23:59:59-00:30", "1969-12-31T23:59:59-00:30", 1799},
  };
  for (const Case& c : cases) {
    auto t = parseRfc3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().text();
    EXPECT_EQ(t->unixSeconds, c.unix) << c.in;
    EXPECT_EQ(formatRfc3339Nano(*t), c.nano) << c.in;
  }
}

TEST(Rfc3339, RejectsMalformedText) {
  for (const char* in : {"", "2026-12-16", "2026-12-16 09:38:57Z", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z",
                         "2026-12-16T24:00:00Z", "2026-12-16T09:38:57", "2026-12-16T09:38:57.Z",
                         "2026-12-16T09:38:57.1234567890Z", "2026-12-16T09:38:57+0800", "2026-12-16T09:38:57Zx"}) {
    EXPECT_FALSE(parseRfc3339(in).ok()) << in;
  }
}

TEST(Rfc3339, ZeroTimeIsTheDefault) {
  Time t;
  EXPECT_TRUE(t.isZero());
  EXPECT_EQ(formatRfc3339(t), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tarnel
