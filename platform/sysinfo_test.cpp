#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <regex>

#ifndef _WIN32
#include <filesystem>
#include <fstream>
#include <map>
#endif

namespace tarnel::platform {
namespace {

TEST(SysInfo, BuildNames) {
#ifdef _WIN32
  EXPECT_STREQ(osName(), "windows");
#else
  EXPECT_STREQ(osName(), "linux");
#endif
  EXPECT_STREQ(archName(), "amd64");
}

TEST(SysInfo, HardwareAddressFormat) {
  const unsigned char mac[] = {0x02, 0xfc, 0x00, 0x0a, 0xb1, 0xff};
  EXPECT_EQ(formatHardwareAddress(mac, 6), "02:fc:00:0a:b1:ff");
  EXPECT_EQ(formatHardwareAddress(mac, 1), "02");
  EXPECT_EQ(formatHardwareAddress(mac, 0), "");
}

#ifndef _WIN32
std::string readFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}
#endif

TEST(SysInfo, HostNameIsTheMachines) {
  auto name = hostName();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('\0'), std::string::npos);
#ifndef _WIN32
  EXPECT_EQ(*name, readFirstLine("/proc/sys/kernel/hostname"));
#endif
}

TEST(SysInfo, FirstHardwareAddressIsTheFirstNonEmptyInSystemOrder) {
  auto address = firstHardwareAddress();
#ifdef _WIN32
  // No second source gives the adapters in the same order; the form is checked.
  ASSERT_TRUE(address.has_value());
  EXPECT_TRUE(std::regex_match(*address, std::regex("[0-9a-f]{2}(:[0-9a-f]{2})*"))) << *address;
#else
  // The kernel's own view: interfaces by index, the first whose address is not
  // empty and not all zero (the loopback's).
  std::map<int, std::string> byIndex;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    byIndex[std::stoi(readFirstLine(entry.path() / "ifindex"))] = readFirstLine(entry.path() / "address");
  }
  std::optional<std::string> expected;
  for (const auto& [index, mac] : byIndex) {
    if (mac.find_first_not_of("0:") != std::string::npos) {
      expected = mac;
      break;
    }
  }
  EXPECT_EQ(address, expected);
#endif
}

}  // namespace
}  // namespace tarnel::platform
