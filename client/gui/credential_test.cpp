#include <gtest/gtest.h>

#include <filesystem>

#include "client/gui/client_config.h"
#include "client/gui/credential.h"
#include "client/gui/texts.h"
#include "client/state/state.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tarnel::gui {
namespace {

class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs the tests of this file at once, in processes of their own.
    dir_ = (std::filesystem::temp_directory_path() /
            ("tarnel-gui-config-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    std::filesystem::remove_all(dir_);
    saved_ = platform::getEnv("APPDATA").value_or("");
    platform::setEnv("APPDATA", dir_);
  }
  void TearDown() override {
    platform::setEnv("APPDATA", saved_);
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::createDirectories(dir_ + "/Tarnel", 0755).ok());
    ASSERT_TRUE(platform::writeFile(dir_ + "/Tarnel/" + name, text, 0600).ok());
  }
  std::string dir_, saved_;
};

TEST_F(ConfigFiles, ClientConfigFallsBackToTheDefault) {
  EXPECT_EQ(loadClientConfig(), TARNEL_TEST_DEFAULT_SERVER);  // no file
  for (const char* broken : {"not json", R"({"server":""})", R"({"server":5})"}) {
    write("client.json", broken);
    EXPECT_EQ(loadClientConfig(), TARNEL_TEST_DEFAULT_SERVER) << broken;
  }
  write("client.json", R"({"SERVER":" https://x.example/ ","other":1})");
  EXPECT_EQ(loadClientConfig(), "https://x.example");  // as the settings would save it

  ASSERT_TRUE(state::saveClientConfig("https://cp.example").ok());
  EXPECT_EQ(platform::readFile(state::clientConfigPath())->bytes, "{\n  \"server\": \"https://cp.example\"\n}");
  EXPECT_EQ(loadClientConfig(), "https://cp.example");
}

TEST_F(ConfigFiles, CredentialComesFromTheStateFileButTheServerNever) {
  credential none = loadCred();
  EXPECT_EQ(none.Server, TARNEL_TEST_DEFAULT_SERVER);
  EXPECT_EQ(none.Token, "");

  ASSERT_TRUE(state::saveClientConfig("https://cp.example").ok());
  state::State st;
  st.Server = "https://cp.example/";
  st.Token = "secret-token";
  st.Phone = "13800000000";
  ASSERT_TRUE(state::Save(st, state::statePath()).ok());  // sealed where the platform can
  credential c = loadCred();
  EXPECT_EQ(c.Server, "https://cp.example");
  EXPECT_EQ(c.Token, "secret-token");
  EXPECT_EQ(c.Phone, "13800000000");
  EXPECT_EQ(switchedText(c, "https://cp.example"), texts::kSwitchedTo + std::string("https://cp.example"));

  // A newly saved address: the daemon's login is another server's until it switched,
  // so the GUI sends that token nowhere, and the user hears to log in again.
  ASSERT_TRUE(state::saveClientConfig("https://other.example").ok());
  credential switched = loadCred();
  EXPECT_EQ(switched.Server, "https://other.example");
  EXPECT_EQ(switched.Token, "");
  const std::string switchedToOther = texts::kSwitchedTo + std::string("https://other.example");
  EXPECT_EQ(switchedText(c, "https://other.example"), switchedToOther + texts::kLogInAgain);
  credential loggedOut;
  loggedOut.Server = "https://cp.example";
  EXPECT_EQ(switchedText(loggedOut, "https://other.example"), switchedToOther);
  ASSERT_TRUE(state::saveClientConfig("https://cp.example").ok());

  write("state.json", "{broken");
  c = loadCred();
  EXPECT_EQ(c.Token, "");
  EXPECT_EQ(c.Phone, "");
}

}  // namespace
}  // namespace tarnel::gui
