/*
 * Accepts an http or https URL that holds no refused byte and names a host, and returns it with
 * the scheme in lower case and the rest unchanged.
 */
#include "base/web_link.h"

#include "base/strings.h"

namespace tarnel {

Result<std::string> webLink(std::string_view url) {
  std::string_view rest;
  std::string scheme;
  for (const char* s : {"https://", "http://"}) {
    const std::string_view prefix(s);
    if (url.size() >= prefix.size() && equalFold(url.substr(0, prefix.size()), prefix)) {
      scheme = s;
      rest = url.substr(prefix.size());
      break;
    }
  }
  if (scheme.empty()) return Error("不是 http:// 或 https:// 网址: " + boundedText(url, kMaxOutsideText));
  // Refuses anything at or below space and every byte from DEL up, which includes all non-ASCII
  // bytes.
  for (unsigned char c : rest) {
    const bool refused = c <= 0x20 || c >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' ||
                         c == '`' || c == '^' || c == '{' || c == '}' || c == '|';
    if (refused) return Error("网址含有不允许的字符: " + boundedText(url, kMaxOutsideText));
  }
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, hostEnd);
  const std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  if (host.empty() || host.front() == ':') return Error("网址没有主机名: " + boundedText(url, kMaxOutsideText));
  return scheme + std::string(rest);
}

}  // namespace tarnel
