#include "platform/http.h"

#include <algorithm>
#include <cctype>

namespace tarnel::platform {

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (std::equal(n.begin(), n.end(), name.begin(), name.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return v;
    }
  }
  return {};
}

}  // namespace tarnel::platform
