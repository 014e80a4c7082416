#include "base/strings.h"

#include <algorithm>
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

namespace {

// The length of the UTF-8 sequence at s[i] that may be passed on as it is; 0 for a
// byte to escape (a C0 or C1 control, DEL, a byte that starts no valid sequence).
// Tab stays: stack traces are indented with it.
std::size_t safeLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return (lead < 0x20 && lead != '\t') || lead == 0x7f ? 0 : 1;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // U+0080..U+009F: a terminal may take U+009B for the start of an escape sequence.
  if (lead == 0xC2 && byte(i + 1) < 0xA0) return 0;
  return length;
}

// The code point of a bidirectional control at s[i] (a valid sequence of `length`
// bytes), or 0.
unsigned bidiControl(std::string_view s, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(s[i + k])); };
  if (length == 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 0x061C;
  if (length != 3 || byte(0) != 0xE2) return 0;
  const unsigned cp = 0x2000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  const bool bidi = cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
  return bidi ? cp : 0;
}

}  // namespace

std::string boundedText(std::string_view text, std::size_t cap) {
  std::string out;
  out.reserve(std::min(text.size(), cap == std::string_view::npos ? text.size() : cap));
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = safeLength(text, i);
    char escaped[8];
    std::string_view piece;
    if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
      piece = std::string_view(escaped, 4);
      length = 1;
    } else if (unsigned cp = bidiControl(text, i, length); cp != 0) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", cp);
      piece = std::string_view(escaped, 6);
    } else {
      piece = text.substr(i, length);
    }
    if (cap != std::string_view::npos && out.size() + piece.size() > cap) return out + "…";
    out += piece;
    i += length;
  }
  return out;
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
