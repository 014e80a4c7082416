// Checks of the values users type into the GUI: accounts, passwords, addresses, domains.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::controlplane {

bool isEmailAddress(std::string_view s);
// Digits with an optional leading "+", 5 to 20 digits.
bool isPhoneNumber(std::string_view s);
// At least 8 characters (UTF-8 code points, not bytes).
bool isLongEnoughPassword(std::string_view s);
// "host:port" or "[v6]:port", port 1 to 65535.
bool isHostPort(std::string_view s);
// A DNS name of at least two labels.
bool isDomainName(std::string_view s);
// "tcp", "udp", "http" or "https" in any letter case; the lower-case form, or empty.
std::string tunnelProto(std::string_view s);

}  // namespace tarnel::controlplane
