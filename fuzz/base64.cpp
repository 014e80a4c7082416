// base64 both ways: what decodes encodes back to the same text, and what is encoded
// decodes back to the same bytes.
#include "base/base64.h"
#include "fuzz/fuzz_support.h"

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = textOf(data, size);
  if (auto decoded = base64Decode(input)) {
    FUZZ_CHECK(base64Encode(*decoded) == input, std::string(input));
  }
  const std::string encoded = base64Encode(input);
  auto back = base64Decode(encoded);
  FUZZ_CHECK(back && *back == input, encoded);
  return 0;
}
