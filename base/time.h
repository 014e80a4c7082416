// A wall-clock instant with the zone offset it was taken in, and RFC 3339 text.
// Covers year 1 ("the zero time", what an absent time means) to year 9999.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel {

struct Time {
  // Unix seconds of 0001-01-01T00:00:00Z, the zero time.
  static constexpr std::int64_t kZeroUnix = -62135596800;

  std::int64_t unixSeconds = kZeroUnix;
  std::int32_t nanos = 0;          // 0..999999999
  std::int32_t offsetSeconds = 0;  // zone offset used when formatting

  bool isZero() const { return unixSeconds == kZeroUnix && nanos == 0; }
  // Same instant (the offset does not matter).
  bool operator==(const Time& o) const { return unixSeconds == o.unixSeconds && nanos == o.nanos; }
};

// RFC 3339 with fractional seconds, trailing zeros dropped, "Z" for offset 0:
// "2026-12-16T09:38:57.1234+08:00".
std::string formatRfc3339Nano(const Time& t);
// RFC 3339 without fractional seconds: "2026-12-16T09:38:57+08:00".
std::string formatRfc3339(const Time& t);
// Parses RFC 3339 ("Z" or ±hh:mm, optional fraction of 1-9 digits, "T" or "t").
Result<Time> parseRfc3339(std::string_view text);

}  // namespace tarnel
