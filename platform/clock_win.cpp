/*
 * Converts the precise FILETIME clock to Unix seconds and nanoseconds; the zone offset comes from
 * converting a UTC instant to local time under its year's rules and subtracting the two tick
 * counts.
 */
#include <windows.h>

#include "platform/clock.h"

namespace tarnel::platform {
namespace {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;

std::int64_t ticksOf(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Inverse of ticksOf: splits a tick count into FILETIME's two 32-bit halves.
FILETIME fileTimeOf(std::int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace

Time nowLocal() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  std::int64_t sinceUnix = ticksOf(ft) - kUnixEpochTicks;
  Time t;
  t.unixSeconds = sinceUnix / kTicksPerSecond;
  // Each tick is 100 ns, so a remainder of 1234567 ticks gives 123456700 nanoseconds.
  t.nanos = static_cast<std::int32_t>(sinceUnix % kTicksPerSecond * 100);
  t.offsetSeconds = localOffsetSeconds(t.unixSeconds);
  return t;
}

int localOffsetSeconds(std::int64_t unixSeconds) {
  // FILETIME covers 1601 to about 30000; instants outside get no offset.
  if (unixSeconds < -kUnixEpochTicks / kTicksPerSecond || unixSeconds > 800'000'000'000) return 0;
  FILETIME utcFile = fileTimeOf(unixSeconds * kTicksPerSecond + kUnixEpochTicks);
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utcFile, &utc)) return 0;
  // The zone's rules for the instant's own year, not this year's daylight-saving dates.
  TIME_ZONE_INFORMATION zone;
  bool haveYear = GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone);
  // If the year's rules are unavailable, nullptr makes Windows use the currently active zone
  // settings.
  if (!SystemTimeToTzSpecificLocalTime(haveYear ? &zone : nullptr, &utc, &local)) return 0;
  FILETIME localFile;
  if (!SystemTimeToFileTime(&local, &localFile)) return 0;
  // A zone eight hours ahead of UTC gives a difference of 288000000000 ticks, which is 28800
  // seconds.
  return static_cast<int>((ticksOf(localFile) - ticksOf(utcFile)) / kTicksPerSecond);
}

}  // namespace tarnel::platform
