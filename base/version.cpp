#include "base/version.h"

#include <charconv>
#include <string>

#include "base/strings.h"

namespace tarnel {

namespace {

// A signed decimal at the start of `field` (blanks skipped, digits up to the first other
// character); 0 when there are no digits or the number does not fit.
std::int64_t leadingNumber(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  // Read with the sign, so the most negative number still fits.
  std::string text(negative ? "-" : "");
  text.append(field.substr(0, digits));
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

}  // namespace

versionNumbers splitVer(std::string_view version) {
  version = trimSpace(version);
  if (version.starts_with('v')) version.remove_prefix(1);
  version = version.substr(0, version.find('-'));
  std::int64_t fields[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const auto dot = version.find('.');
    fields[i] = leadingNumber(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return {fields[0], fields[1], fields[2]};
}

bool newer(std::string_view candidate, std::string_view current) {
  return splitVer(candidate) > splitVer(current);
}

}  // namespace tarnel
