// Small text helpers used across packages.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// printf into a std::string.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trimSpace(std::string_view s);
// Removes Unicode white space at both ends of UTF-8 text: the ASCII white space above,
// U+0085, U+00A0 (no-break space), U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000 (the ideographic space a Chinese input method types). For what
// users type into a field.
std::string_view trimUnicodeSpace(std::string_view s);
// Removes every trailing occurrence of `c`.
std::string_view trimRight(std::string_view s, char c);
// At most `max` bytes of UTF-8 text, never ending inside a character.
std::string_view cutUtf8(std::string_view s, std::size_t max);
// ASCII case-insensitive equality.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace tarnel
