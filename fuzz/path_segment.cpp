// Engine object names as URL path segments: only the allowed characters come out,
// never a dot segment, and percent-decoding gives the name back.
#include "client/gostx/gostx.h"
#include "fuzz/fuzz_support.h"

namespace tarnel::fuzz {
namespace {

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.~$&+:=@%").find(c) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the escape writes upper-case digits only
}

// Percent-decoding as the engine does it for a path; nullopt for a malformed escape.
std::optional<std::string> unescape(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    if (i + 2 >= segment.size()) return std::nullopt;
    const int high = hexValue(segment[i + 1]), low = hexValue(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return out;
}

}  // namespace
}  // namespace tarnel::fuzz

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = textOf(data, size);
  const std::string segment = gostx::escapePathSegment(name);
  for (char c : segment) FUZZ_CHECK(allowed(c), segment);
  FUZZ_CHECK(segment != "." && segment != "..", segment);
  FUZZ_CHECK(segment.empty() == name.empty(), segment);
  auto back = unescape(segment);
  FUZZ_CHECK(back && *back == name, segment);
  return 0;
}
