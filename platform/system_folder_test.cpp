#include "platform/system_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"

namespace tarnel::platform {
namespace {

// A full path to a folder that holds the system's own programs, whatever PATH says.
TEST(SystemFolder, IsAFullPathHoldingTheSystemsPrograms) {
  const std::string folder = systemFolder();
  ASSERT_TRUE(isAbsolutePath(folder)) << folder;
#ifdef _WIN32
  const char* program = "cmd.exe";
#else
  const char* program = "sh";
#endif
  const std::string path = joinPath(folder, program);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end()))))
      << path;
}

}  // namespace
}  // namespace tarnel::platform
