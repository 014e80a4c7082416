/*
 * Syntax checks for values typed into the GUI, done byte by byte with ASCII-only character
 * classes, so the results never depend on the locale. isEmailAddress hands the part after its '@'
 * to isDomainName, so an address passes only when its domain has at least two labels.
 */
#include "standins/controlplane/validate.h"

#include <algorithm>

#include "base/strings.h"

namespace tarnel::controlplane {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isPlainVisible(char c) {
  // Space, control bytes and DEL fail this test.
  return c > ' ' && c != 0x7f;
}

}  // namespace

bool isEmailAddress(std::string_view s) {
  const auto at = s.find('@');
  // A missing '@', an empty local part or more than 254 bytes fails before the per-byte scan.
  if (at == std::string_view::npos || at == 0 || s.size() > 254) return false;
  if (!std::all_of(s.begin(), s.end(), isPlainVisible)) return false;
  return s.find('@', at + 1) == std::string_view::npos && isDomainName(s.substr(at + 1));
}

bool isPhoneNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // The leading '+' is not counted. "+12345" passes with its five digits, while "+1234" fails.
  return s.size() >= 5 && s.size() <= 20 && std::all_of(s.begin(), s.end(), isDigit);
}

bool isLongEnoughPassword(std::string_view s) {
  // Continuation bytes of UTF-8 are 10xxxxxx; everything else starts a character.
  return std::count_if(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) >= 8;
}

bool isHostPort(std::string_view s) {
  // rfind takes the last colon, so "[::1]:80" splits into "[::1]" and "80".
  const auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = s.substr(0, colon);
  const std::string_view port = s.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return false;  // an IPv6 literal needs its brackets
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), isPlainVisible)) return false;
  // At most five digits keeps stoi within int. The range check below still refuses "0" and
  // "99999".
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

bool isDomainName(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  int labels = 0;
  std::size_t start = 0;
  // This walks one label at a time, and after the last label start becomes size()+1, which ends
  // the loop. A trailing dot leaves an empty last label and fails. "example.com" counts two labels
  // and passes.
  while (start <= s.size()) {
    const auto dot = std::min(s.find('.', start), s.size());
    const std::string_view label = s.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; })) return false;
    ++labels;
    start = dot + 1;
  }
  return labels >= 2;
}

std::string tunnelProto(std::string_view s) {
  // The literal from the list is returned, so the result is lower case whatever the case of the
  // input.
  for (const char* proto : {"tcp", "udp", "http", "https"}) {
    if (equalFold(s, proto)) return proto;
  }
  return {};
}

}  // namespace tarnel::controlplane
