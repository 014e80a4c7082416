// Small text helpers used across packages.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// printf into a std::string.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trimSpace(std::string_view s);
// Removes every trailing occurrence of `c`.
std::string_view trimRight(std::string_view s, char c);
// ASCII case-insensitive equality.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace tarnel
