/*
 * Converts between Time and RFC 3339 text. Formatting shifts the Unix seconds by the stored zone
 * offset and splits them into a civil date and a clock time through std::chrono's calendar types.
 * Parsing checks fixed positions, converts the date back to Unix seconds and keeps the offset it
 * read, so a parsed time formats again in the zone it was written in.
 */
#include "base/time.h"

#include <chrono>

#include "base/strings.h"

namespace tarnel {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

struct Civil {
  int year, month, day, hour, minute, second;
};

// Floor division keeps negative seconds right: -1 gives dayCount -1 and rest 86399, that is
// 1969-12-31T23:59:59.
Civil toCivil(std::int64_t localSeconds) {
  std::int64_t dayCount = localSeconds / 86400;
  std::int64_t rest = localSeconds % 86400;
  if (rest < 0) {
    rest += 86400;
    dayCount -= 1;
  }
  year_month_day ymd{sys_days{days{dayCount}}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60)};
}

std::string format(const Time& t, bool withFraction) {
  Civil c = toCivil(t.unixSeconds + t.offsetSeconds);
  std::string out = strprintf("%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  // The fraction is padded to nine digits and then loses its trailing zeros, so 120000000
  // nanoseconds prints as ".12".
  if (withFraction && t.nanos != 0) {
    std::string frac = strprintf("%09d", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // A zero offset prints as "Z", so a parsed "+00:00" comes back as "Z". Otherwise the sign is
  // taken first and the digits come from the magnitude: -1800 gives "-00:30".
  if (t.offsetSeconds == 0) {
    out += "Z";
  } else {
    int off = t.offsetSeconds;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += strprintf("%c%02d:%02d", sign, off / 3600, off % 3600 / 60);
  }
  return out;
}

// Reads exactly `width` digits at text[pos].
bool digits(std::string_view text, size_t pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string formatRfc3339Nano(const Time& t) { return format(t, true); }
std::string formatRfc3339(const Time& t) { return format(t, false); }

Result<Time> parseRfc3339(std::string_view text) {
  auto bad = [&] { return Error("parsing time \"" + std::string(text) + "\" as RFC 3339 failed"); };
  int year, month, day, hour, minute, second;
  // Reading the year tests its own bounds. The 20-byte minimum, the length of
  // "YYYY-MM-DDTHH:MM:SSZ", then makes every fixed index up to 19 readable.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return bad();
  }
  size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return bad();
    int value = 0;
    // The digits are already checked, so the result needs no test. The value is then scaled to
    // nanoseconds: "12" reads 12 and becomes 120000000.
    digits(text, start, n, value);
    for (size_t i = n; i < 9; ++i) value *= 10;
    nanos = value;
  }
  int offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    // The explicit test makes pos+3 readable before the colon is compared, and "+0800" fails
    // there.
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != text.size()) return bad();

  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // ok() refuses month 13 and February 30; a leap second 60 is refused as well.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return bad();
  std::int64_t dayCount = sys_days{ymd}.time_since_epoch().count();
  Time t;
  // The offset is subtracted to reach UTC: 1969-12-31T23:59:59-00:30 gives -86400 + 86399 + 1800 =
  // 1799.
  t.unixSeconds = dayCount * 86400 + hour * 3600 + minute * 60 + second - offset;
  t.nanos = nanos;
  t.offsetSeconds = offset;
  return t;
}

}  // namespace tarnel
