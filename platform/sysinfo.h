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
// The system's name and version as its user would read it: "Windows 10.0.19045",
// "Linux 6.1.0-18-amd64".
std::string osVersion();
// The version a program file states of itself (its version resource on Windows:
// "1.0.13.0"); none when it states none or cannot be read, and always on POSIX.
std::optional<std::string> programVersion(const std::string& path);
// The machine's host name, if it can be read.
std::optional<std::string> hostName();
// The hardware address of the first network interface (in the order the system
// lists them) that has a non-empty one, as lowercase "aa:bb:cc:dd:ee:ff".
std::optional<std::string> firstHardwareAddress();
// Hardware address bytes in that form: two lowercase hexadecimal digits per byte,
// joined by ":".
std::string formatHardwareAddress(const unsigned char* bytes, std::size_t count);

}  // namespace tarnel::platform
