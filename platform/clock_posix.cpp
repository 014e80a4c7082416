/*
 * Reads the real-time clock to the nanosecond and stamps it with the local offset the C library
 * reports for that same second.
 */
#include <time.h>

#include "platform/clock.h"

namespace tarnel::platform {

Time nowLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  Time t;
  t.unixSeconds = ts.tv_sec;
  t.nanos = static_cast<std::int32_t>(ts.tv_nsec);
  t.offsetSeconds = localOffsetSeconds(ts.tv_sec);
  return t;
}

int localOffsetSeconds(std::int64_t unixSeconds) {
  time_t when = static_cast<time_t>(unixSeconds);
  tm local{};
  // A time the C library cannot convert gets offset zero.
  if (!localtime_r(&when, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace tarnel::platform
