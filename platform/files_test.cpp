#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarnel::platform {
namespace {

TEST(Files, WriteReadReplace) {
  auto dir = (std::filesystem::temp_directory_path() / "tarnel-files-test" / "a" / "b").string();
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path().parent_path());
  ASSERT_TRUE(createDirectories(dir, 0700).ok());
  ASSERT_TRUE(createDirectories(dir, 0700).ok());  // existing is fine

  std::string target = dir + "/state.json";
  auto missing = readFile(target);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->exists);

  ASSERT_TRUE(writeFile(target, "old", 0600).ok());
  ASSERT_TRUE(writeFileSynced(target + ".tmp", "new", 0600).ok());
  ASSERT_TRUE(replaceFile(target + ".tmp", target).ok());
  auto content = readFile(target);
  ASSERT_TRUE(content.ok());
  EXPECT_TRUE(content->exists);
  EXPECT_EQ(content->bytes, "new");
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
}

TEST(Files, DirectoryInTheWayIsAnError) {
  auto base = std::filesystem::temp_directory_path() / "tarnel-files-test-2";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  ASSERT_TRUE(writeFile((base / "file").string(), "x", 0600).ok());
  EXPECT_FALSE(createDirectories((base / "file" / "sub").string(), 0700).ok());
  EXPECT_FALSE(readFile(base.string()).ok());  // a directory is not a readable file
}

}  // namespace
}  // namespace tarnel::platform
