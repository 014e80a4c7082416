/*
 * Checks the installer's client.json writing and reading with APPDATA pointed at a temporary
 * folder. The fixture saves APPDATA before each test and puts it back after, so the file lands
 * under the temporary folder in Tarnel/client.json.
 */
#include <gtest/gtest.h>

#include "installer/installer.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::installer {
namespace {

using platform::joinPath;

class ClientConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset APPDATA is saved as "", so it comes back set but empty.
    saved_ = platform::getEnv("APPDATA").value_or("");
    platform::setEnv("APPDATA", home_.path());
  }
  void TearDown() override { platform::setEnv("APPDATA", saved_); }
  std::string path() const { return joinPath(joinPath(home_.path(), "Tarnel"), "client.json"); }

  platform::testing::TempDir home_{"installer-config"};
  std::string saved_;
};

TEST_F(ClientConfigFile, WritesTheOneKeyObjectAndReadsItBackTrimmed) {
  ASSERT_TRUE(writeClientConfig("  https://svc.example/ ").ok());
  auto file = platform::readFile(path());
  ASSERT_TRUE(file.ok() && file->exists);
  // The value is stored exactly as given; only reading trims it.
  EXPECT_EQ(file->bytes, "{\n  \"server\": \"  https://svc.example/ \"\n}");
  EXPECT_EQ(readClientConfigServer(), "https://svc.example/") << "blanks go, slashes stay";
}

TEST_F(ClientConfigFile, ReadsNothingFromAMissingOrBrokenFile) {
  EXPECT_EQ(readClientConfigServer(), "");
  ASSERT_TRUE(platform::createDirectories(joinPath(home_.path(), "Tarnel"), 0755).ok());
  // Empty, truncated, array, non-string, missing-key and blank values all read as "".
  for (const char* content : {"", "{", "[1]", "{\"server\": 5}", "{\"other\": \"x\"}", "{\"server\": \"   \"}"}) {
    ASSERT_TRUE(platform::writeFile(path(), content, 0644).ok());
    EXPECT_EQ(readClientConfigServer(), "") << content;
  }
  ASSERT_TRUE(platform::writeFile(path(), "{\"SERVER\": \"http://a\", \"x\": 1}", 0644).ok());
  EXPECT_EQ(readClientConfigServer(), "http://a") << "keys match regardless of case";
}

TEST_F(ClientConfigFile, WithoutAConfigurationFolderWritingFails) {
  // POSIX falls back to the XDG folder and the home directory; take those away too.
  std::vector<std::pair<std::string, std::string>> saved;
  // With all three emptied, no configuration folder can be found. They are restored by hand at the
  // end, because TearDown puts back only APPDATA.
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
    saved.emplace_back(name, platform::getEnv(name).value_or(""));
    platform::setEnv(name, "");
  }
  EXPECT_FALSE(writeClientConfig("https://x").ok());
  EXPECT_EQ(readClientConfigServer(), "");
  for (const auto& [name, value] : saved) platform::setEnv(name, value);
}

}  // namespace
}  // namespace tarnel::installer
