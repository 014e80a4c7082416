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
// Text from outside (a peer, a service, the engine) made harmless for one line of a
// log or a status: controls (C0 but tab, DEL, C1) and bytes that are not UTF-8 are
// written as \xNN, and the bidirectional controls that reorder what a reader sees
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) as \uXXXX. Cut at a
// character boundary so that at most `cap` bytes remain, then marked with "…".
std::string boundedText(std::string_view text, std::size_t cap = std::string_view::npos);
// The cap for a text a service sent, where it reaches a log line or a status.
inline constexpr std::size_t kMaxOutsideText = 256;

// At most `max` bytes of UTF-8 text, never ending inside a character.
std::string_view cutUtf8(std::string_view s, std::size_t max);
// ASCII case-insensitive equality.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace tarnel
