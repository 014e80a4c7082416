// RFC 3339 times both ways: a time of years 1 to 9999 with a whole-minute offset
// formats to text that parses back to the same instant and offset; and any text that
// parses formats to text that parses back to the same time.
#include <fuzzer/FuzzedDataProvider.h>

#include "base/time.h"
#include "fuzz/fuzz_support.h"

namespace tarnel::fuzz {
namespace {

constexpr std::int64_t kLastUnix = 253402300799;  // 9999-12-31T23:59:59Z

std::string describe(const Time& t) {
  return std::to_string(t.unixSeconds) + "s " + std::to_string(t.nanos) + "ns offset " +
         std::to_string(t.offsetSeconds);
}

void checkRoundTrip(const Time& t, const std::string& text, bool withNanos) {
  auto back = parseRfc3339(text);
  FUZZ_CHECK(back.ok(), describe(t) + " => " + text);
  FUZZ_CHECK(back->unixSeconds == t.unixSeconds && back->offsetSeconds == t.offsetSeconds,
             describe(t) + " => " + text + " => " + describe(*back));
  FUZZ_CHECK(back->nanos == (withNanos ? t.nanos : 0), describe(t) + " => " + text + " => " + describe(*back));
}

}  // namespace
}  // namespace tarnel::fuzz

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(textOf(data, size));
  if (auto parsed = parseRfc3339(text)) {
    checkRoundTrip(*parsed, formatRfc3339Nano(*parsed), true);
    checkRoundTrip(*parsed, formatRfc3339(*parsed), false);
  }

  FuzzedDataProvider input(data, size);
  Time t;
  t.offsetSeconds = input.ConsumeIntegralInRange<std::int32_t>(-(23 * 60 + 59), 23 * 60 + 59) * 60;
  // The local time (what the text shows) within years 1 to 9999.
  const std::int64_t local = input.ConsumeIntegralInRange<std::int64_t>(Time::kZeroUnix, kLastUnix);
  t.unixSeconds = local - t.offsetSeconds;
  t.nanos = input.ConsumeIntegralInRange<std::int32_t>(0, 999999999);
  checkRoundTrip(t, formatRfc3339Nano(t), true);
  checkRoundTrip(t, formatRfc3339(t), false);
  return 0;
}
