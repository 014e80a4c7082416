// What the machine says about itself: names used in the device fingerprint.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarnel::platform {

// "windows" or "linux": the operating system this build is for.
const char* osName();
// "amd64" on x86-64.
const char* archName();
// The machine's host name, if it can be read.
std::optional<std::string> hostName();
// The hardware address of the first network interface (in the order the system
// lists them) that has a non-empty one, as lowercase "aa:bb:cc:dd:ee:ff".
std::optional<std::string> firstHardwareAddress();
// Hardware address bytes in that form: two lowercase hexadecimal digits per byte,
// joined by ":".
std::string formatHardwareAddress(const unsigned char* bytes, std::size_t count);

}  // namespace tarnel::platform
