#include "client/gostx/gostx.h"

namespace tarnel::gostx {
namespace {

bool staysAsIs(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string escapePathSegment(std::string_view name) {
  // A segment that is all "." or ".." would be removed as a dot segment by URL
  // normalisation on the way, so the request would reach another path.
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (staysAsIs(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

}  // namespace tarnel::gostx
