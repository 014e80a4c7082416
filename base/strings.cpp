#include "base/strings.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace tarnel {

std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

namespace {
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at s[i] and its length in bytes; a byte that starts no
// valid sequence is one U+FFFD (never white space).
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i) {
  constexpr std::pair<char32_t, std::size_t> kInvalid{0xFFFD, 1};
  unsigned char lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) return kInvalid;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(s[i + k]);
    if ((next >> 6) != 0x2) return kInvalid;
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}
}  // namespace

std::string_view trimUnicodeSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto [c, length] = decodeAt(s, start);
    if (!isUnicodeSpace(c)) break;
    start += length;
  }
  s.remove_prefix(start);
  // From the end: step back to the start of the last code point (at most 4 bytes).
  while (!s.empty()) {
    std::size_t at = s.size() - 1;
    while (at > 0 && s.size() - at < 4 && (static_cast<unsigned char>(s[at]) >> 6) == 0x2) --at;
    auto [c, length] = decodeAt(s, at);
    if (at + length != s.size() || !isUnicodeSpace(c)) break;
    s.remove_suffix(length);
  }
  return s;
}

std::string_view trimRight(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string_view cutUtf8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace tarnel
