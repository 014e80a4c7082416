/*
 * Formats hardware address bytes for both platforms' firstHardwareAddress.
 */
#include "platform/sysinfo.h"

namespace tarnel::platform {

std::string formatHardwareAddress(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ':';
    // High nibble first: 0xfc gives "fc", and a count of 0 gives an empty string.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

}  // namespace tarnel::platform
