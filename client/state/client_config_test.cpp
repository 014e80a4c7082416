#include <gtest/gtest.h>

#include <filesystem>

#include "client/state/state.h"
#include "client/state/texts.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::state {
namespace {

using platform::joinPath;

class ClientConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::getEnv("APPDATA").value_or("");
    platform::setEnv("APPDATA", home_.path());
  }
  void TearDown() override { platform::setEnv("APPDATA", saved_); }
  std::string folder() const { return joinPath(home_.path(), "Tarnel"); }
  std::string path() const { return joinPath(folder(), "client.json"); }

  platform::testing::TempDir home_{"client-config"};
  std::string saved_;
};

TEST_F(ClientConfigFile, LiesBesideTheStateFile) {
  EXPECT_EQ(clientConfigPath(), path());
  EXPECT_EQ(statePath(), joinPath(folder(), "state.json"));
  EXPECT_EQ(DefaultPath(), statePath());
}

TEST_F(ClientConfigFile, WritesTheOneKeyObjectAndReadsItBackNormalised) {
  ASSERT_TRUE(saveClientConfig("  https://svc.example/ ").ok());
  auto file = platform::readFile(path());
  ASSERT_TRUE(file.ok() && file->exists);
  EXPECT_EQ(file->bytes, "{\n  \"server\": \"  https://svc.example/ \"\n}");
#ifndef _WIN32
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif
  EXPECT_EQ(configServer(), "https://svc.example");
}

// The daemon, the desktop client and the installer read the same file through this one
// rule, so they never disagree about the address: what the settings dialog would save
// from the stored text, or the built-in default where that gives none.
TEST_F(ClientConfigFile, EveryProgramReadsTheSameAddress) {
  const std::string fallback = TARNEL_TEST_DEFAULT_SERVER;
  struct Case {
    const char* file;  // nullptr: no file
    std::string address;
  } cases[] = {
      {nullptr, fallback},
      {"", fallback},
      {"{", fallback},
      {"not json", fallback},
      {"[1]", fallback},
      {R"({"server": 5})", fallback},
      {R"({"other": "x"})", fallback},
      {R"({"server": null})", fallback},
      {R"({"server": "   "})", fallback},
      {R"({"server": "a.b"})", fallback},  // too short for the settings dialog
      {R"({"server": "https://"})", fallback},
      {R"({"SERVER": "http://a", "x": 1})", "http://a"},  // keys match regardless of case
      {R"({"Server": "http://x"})", "http://x"},
      {R"({"server": " https://x.example/ ", "other": 1})", "https://x.example"},
      {R"({"server": "  HTTPS://cp.example//  "})", "https://cp.example"},
      {R"({"server": "cp.example:8443/base/"})", "https://cp.example:8443/base"},
  };
  ASSERT_TRUE(platform::createDirectories(folder(), 0755).ok());
  for (const Case& c : cases) {
    std::filesystem::remove(std::filesystem::u8path(path()));
    if (c.file) {
      ASSERT_TRUE(platform::writeFile(path(), c.file, 0644).ok());
    }
    EXPECT_EQ(configServer(), c.address) << (c.file ? c.file : "(no file)");
  }
}

// The desktop client's notifications are on unless the file says otherwise, and the
// installer's write of the address keeps what the user chose.
TEST_F(ClientConfigFile, NotificationsAreOnUnlessTurnedOffAndSurviveAnAddressWrite) {
  ASSERT_TRUE(platform::createDirectories(folder(), 0755).ok());
  struct Case {
    const char* file;  // nullptr: no file
    bool on;
  } cases[] = {
      {nullptr, true},
      {"not json", true},
      {R"({"server": "https://a.example"})", true},  // from before the switch
      {R"({"server": "https://a.example", "notifications": true})", true},
      {R"({"server": "https://a.example", "Notifications": false})", false},
      {R"({"server": "https://a.example", "notifications": "off"})", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(std::filesystem::u8path(path()));
    if (c.file) {
      ASSERT_TRUE(platform::writeFile(path(), c.file, 0644).ok());
    }
    EXPECT_EQ(configNotifications(), c.on) << (c.file ? c.file : "(no file)");
  }
  // A member of the wrong type costs only itself.
  EXPECT_EQ(configServer(), "https://a.example");

  ASSERT_TRUE(saveClientConfig("https://b.example", false).ok());
  EXPECT_EQ(platform::readFile(path())->bytes,
            "{\n  \"server\": \"https://b.example\",\n  \"notifications\": false\n}");
  ASSERT_TRUE(saveClientConfig("https://c.example").ok());
  EXPECT_FALSE(configNotifications());
  EXPECT_EQ(configServer(), "https://c.example");
  ASSERT_TRUE(saveClientConfig("https://c.example", true).ok());
  EXPECT_EQ(platform::readFile(path())->bytes, "{\n  \"server\": \"https://c.example\"\n}");
}

// Rewritten in place, a crash or a full disk between truncating and writing left an
// empty client.json. A second link to the old file shows whether it was replaced.
TEST_F(ClientConfigFile, SavingReplacesTheFileWholeInsteadOfRewritingIt) {
  ASSERT_TRUE(platform::createDirectories(folder(), 0755).ok());
  ASSERT_TRUE(platform::writeFile(path(), R"({"server":"https://old.example"})", 0644).ok());
  const std::string link = path() + ".old-link";
  std::filesystem::create_hard_link(std::filesystem::u8path(path()), std::filesystem::u8path(link));
  ASSERT_TRUE(saveClientConfig("https://new.example").ok());
  EXPECT_EQ(platform::readFile(link)->bytes, R"({"server":"https://old.example"})") << "written in place";
  EXPECT_EQ(configServer(), "https://new.example");
  EXPECT_FALSE(platform::readFile(path() + ".tmp")->exists);
}

TEST_F(ClientConfigFile, WithoutAConfigurationFolderWritingFails) {
  // POSIX falls back to the XDG folder and the home directory; take those away too.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
    saved.emplace_back(name, platform::getEnv(name).value_or(""));
    platform::setEnv(name, "");
  }
  Status written = saveClientConfig("https://x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(), texts::kNoConfigDir);
  EXPECT_EQ(configServer(), TARNEL_TEST_DEFAULT_SERVER);
  EXPECT_EQ(clientConfigPath(), "");
  // The desktop client then reads no state; the daemon keeps its state in its working folder.
  EXPECT_EQ(statePath(), "");
  EXPECT_EQ(DefaultPath(), "tarnel-state.json");
  for (const auto& [name, value] : saved) platform::setEnv(name, value);
}

}  // namespace
}  // namespace tarnel::state
