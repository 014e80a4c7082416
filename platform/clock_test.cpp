#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/env.h"

namespace tarnel::platform {
namespace {

TEST(Clock, NowCarriesTheZoneOffsetOfThatInstant) {
  std::int64_t before = std::time(nullptr);
  Time now = nowLocal();
  std::int64_t after = std::time(nullptr);
  EXPECT_GE(now.unixSeconds, before);
  EXPECT_LE(now.unixSeconds, after);
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1'000'000'000);
  int offset = localOffsetSeconds(now.unixSeconds);
  // A second boundary with a zone change in between is too unlikely to matter.
  EXPECT_EQ(now.offsetSeconds, offset);
  EXPECT_LE(std::abs(offset), 14 * 3600);
}

#ifdef _WIN32

TEST(Clock, OffsetAgreesWithTheCRuntime) {
  // The zone itself cannot be switched here; the C runtime reads the same system
  // setting by another road.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ASSERT_EQ(localtime_s(&local, &now), 0);
  EXPECT_EQ(localOffsetSeconds(now), static_cast<int>(_mkgmtime(&local) - now));
}

#else

// Runs with the TZ variable set, restoring it afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setEnv("TZ", saved_.value_or(""));
    tzset();
  }
  void useZone(const char* zone) {
    setEnv("TZ", zone);
    tzset();
  }
  std::optional<std::string> saved_ = getEnv("TZ");
};

TEST_F(ZoneTest, OffsetFollowsTheZoneAndItsDaylightSavingRules) {
  struct Case {
    const char* zone;
    std::int64_t unixSeconds;
    int offset;
  };
  const Case cases[] = {
      {"UTC", 1797500000, 0},
      {"Asia/Shanghai", 1797500000, 8 * 3600},
      {"Asia/Kolkata", 1797500000, 5 * 3600 + 1800},
      {"America/New_York", 1768478400, -5 * 3600},  // 2026-01-15: standard time
      {"America/New_York", 1784116800, -4 * 3600},  // 2026-07-15: daylight saving time
      {"Australia/Adelaide", 1768478400, 10 * 3600 + 1800},
  };
  for (const Case& c : cases) {
    useZone(c.zone);
    EXPECT_EQ(localOffsetSeconds(c.unixSeconds), c.offset) << c.zone << " at " << c.unixSeconds;
  }
  useZone("Asia/Shanghai");
  EXPECT_EQ(nowLocal().offsetSeconds, 8 * 3600);
}

#endif

}  // namespace
}  // namespace tarnel::platform
