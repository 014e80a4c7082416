/*
 * Encodes bytes as padded standard base64 and decodes it back, refusing any text that encoding
 * could not have written. Encoding packs three bytes into a 24-bit value and writes it as four
 * 6-bit digits. Decoding rebuilds each 24-bit value group by group, using valueOf to turn each
 * digit back into its 6-bit value.
 */
#include "base/base64.h"

#include <cstdint>

namespace tarnel {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes yields four characters: 5 bytes reserve (5 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // When one or two bytes are left over, one byte gives two digits and "==", and two bytes give
  // three digits and "=". For example, "M" encodes to "TQ==".
  if (size_t rest = bytes.size() - i) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

static int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padding is counted only in the final group. "ab==" gives 2 and "abc=" gives 1. An '=' that
    // padding does not cover, as in "ab=c" or in any earlier group, reaches valueOf and fails.
    int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Padded positions add zero bits, so v still holds 24 bits, with the real bytes at the top.
      int d = k >= 4 - static_cast<size_t>(pad) ? 0 : valueOf(text[i + k]);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // The bits that padding leaves over must be zero: otherwise several texts would
    // stand for the same bytes, and none of them would be what encoding writes.
    const std::uint32_t unused = pad == 2 ? 0xffff : pad == 1 ? 0xff : 0;
    if (v & unused) return std::nullopt;
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

}  // namespace tarnel
