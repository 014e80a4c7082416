/*
 * Tests the state.json side of the state package: Load, Save, readLogin, SwitchServer and the
 * device fingerprint. The StateFiles fixture gives each test a folder of its own under the system
 * temporary directory and points path_ at "Tarnel/state.json" inside it. Tests either write raw
 * text with write() and check what Load or readLogin make of it, or save a State and inspect the
 * bytes with read(). Checks of the stored token branch on secretProtectionAvailable, since the
 * token is sealed only where the platform offers that protection.
 */
#include "client/state/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/jsonx.h"
#include "base/strings.h"
#include "platform/files.h"
#include "platform/secret.h"

namespace tarnel::state {
namespace {

namespace fs = std::filesystem;

class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the test, so no two tests share files. Removing it first drops
    // whatever an aborted earlier run left behind.
    dir_ = fs::temp_directory_path() / ("tarnel-state-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    // The file lies one folder below dir_, so Save's makeFolderFor must create that folder itself.
    // This also lets a test check that dir_ was never created.
    path_ = (dir_ / "Tarnel" / "state.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) {
    // The fixture creates no folders, so write makes the parent itself, and it uses 0600 as Save
    // does.
    fs::create_directories(fs::path(path_).parent_path());
    ASSERT_TRUE(platform::writeFile(path_, text, 0600).ok());
  }
  // read dereferences the result without checking it, so it assumes the file is there.
  std::string read() { return platform::readFile(path_)->bytes; }

  fs::path dir_;
  std::string path_;
};

TEST_F(StateFiles, MissingFileGivesFreshStateAndWritesNothing) {
  auto s = Load(path_);
  ASSERT_TRUE(s.ok()) << s.error().text();
  // Even a missing file yields a fingerprint of 24 lowercase hex characters, from Fingerprint().
  EXPECT_TRUE(std::regex_match(s->Fingerprint, std::regex("[0-9a-f]{24}")));
  EXPECT_TRUE(s->QuotaUsed.empty());
  EXPECT_TRUE(s->Server.empty() && s->Token.empty() && s->Phone.empty());
  // Load must not write anything, not even the folder.
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(StateFiles, SaveWritesTheDocumentedFormAndLoadsBack) {
  State s;
  s.Server = "https://cp.example";
  s.Token = "tok-123";
  s.Phone = "13800000000";
  s.Fingerprint = "0123456789abcdef01234567";
  // The entries are inserted out of order; the map sorts them, so the form below expects q-a
  // before q-b.
  s.QuotaUsed = {{"q-b", 2}, {"q-a", 1}};
  ASSERT_TRUE(Save(s, path_).ok());

  std::string text = read();
  std::string storedToken = jsonx::parse(text)->at("token").get<std::string>();
  // Where sealing works, the file must hold "dpapi:" and never the clear token. Elsewhere the
  // token is stored plain, and mode 0600 is its only protection.
  if (platform::secretProtectionAvailable()) {
    EXPECT_TRUE(storedToken.starts_with("dpapi:")) << storedToken;
    EXPECT_EQ(text.find("tok-123"), std::string::npos);
  } else {
    EXPECT_EQ(storedToken, "tok-123");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  // This is the exact layout: members in jsonFields order and two-space indentation. updated_at is
  // an ISO time with an optional fraction without trailing zeros, plus a zone.
  std::regex form(
      "\\{\n"
      "  \"server\": \"https://cp.example\",\n"
      "  \"token\": \"[^\"]+\",\n"
      "  \"phone\": \"13800000000\",\n"
      "  \"fingerprint\": \"0123456789abcdef01234567\",\n"
      "  \"quota_used\": \\{\n"
      "    \"q-a\": 1,\n"
      "    \"q-b\": 2\n"
      "  \\},\n"
      "  \"updated_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d*[1-9])?(Z|[+-]\\d\\d:\\d\\d)\"\n"
      "\\}");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  // The temporary file has been renamed over state.json, so none remains.
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));

  auto back = Load(path_);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->Token, "tok-123");
  EXPECT_EQ(back->Server, s.Server);
  EXPECT_EQ(back->QuotaUsed, s.QuotaUsed);
  // The UpdatedAt that Save set must survive the round trip exactly.
  EXPECT_EQ(back->UpdatedAt, s.UpdatedAt);
}

TEST_F(StateFiles, FillsWhatOlderFilesLack) {
  // This is an older file: a plain token, a null quota_used, an unknown "extra" member and no
  // fingerprint. Load accepts all of these.
  write(R"({"server": "s", "token": "plain-old", "quota_used": null, "extra": 1})");
  auto s = Load(path_);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->Token, "plain-old");  // a token from before sealing reads as it is
  EXPECT_EQ(s->Fingerprint.size(), 24u);
  EXPECT_TRUE(s->QuotaUsed.empty());
  ASSERT_TRUE(Save(*s, path_).ok());
  std::string text = read();
  // A null quota_used is saved back as an empty object.
  EXPECT_NE(text.find("\"quota_used\": {}"), std::string::npos) << text;
  EXPECT_NE(text.find(s->Fingerprint), std::string::npos);
  // After a save, the plain token is gone from the text exactly when sealing is available.
  EXPECT_EQ(platform::secretProtectionAvailable(), text.find("plain-old") == std::string::npos);

  std::string fingerprint = s->Fingerprint;
  auto again = Load(path_);
  EXPECT_EQ(again->Fingerprint, fingerprint);  // a stored fingerprint is kept
}

TEST_F(StateFiles, BrokenFileFailsAndStaysUntouched) {
  // Each of these makes Load fail: empty text, truncated JSON, an array, a fractional quota count
  // and an unparsable time.
  for (const char* broken : {"", "{\"server\": \"s\", \"tok", "[1, 2]", "{\"quota_used\": {\"q\": 1.5}}",
                             "{\"updated_at\": \"yesterday\"}"}) {
    write(broken);
    auto s = Load(path_);
    EXPECT_FALSE(s.ok()) << broken;
    // Load leaves a broken file byte for byte as it was.
    EXPECT_EQ(read(), broken);
  }
}

TEST_F(StateFiles, UnreadableSealedTokenLoadsLoggedOut) {
  // revealToken fails on this token, so Load keeps an empty one, and the other members are still
  // read.
  write(R"({"server": "s", "token": "dpapi:not-base64!", "phone": "p"})");
  auto s = Load(path_);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->Token, "");
  EXPECT_EQ(s->Phone, "p");
}

// The desktop client borrows the login from whatever the file holds, and has never
// let a member it does not need, or one of the wrong type, cost it the others.
TEST_F(StateFiles, ReadLoginKeepsWhatItCanRead) {
  struct Case {
    const char* file;  // nullptr: no file
    Login login;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"{broken", {}},
      {"[1, 2]", {}},
      {R"({"server": "s", "token": "t", "phone": "p", "quota_used": {"q": 1.5}})", {"s", "t", "p"}},  // Load fails
      {R"({"SERVER": "s", "token": 5, "phone": "p", "extra": 1})", {"s", "", "p"}},
      {R"({"server": "s", "token": "dpapi:not-base64!", "phone": "p"})", {"s", "", "p"}},
  };
  // Each case starts without a file; fs::remove does nothing when there is none.
  for (const Case& c : cases) {
    fs::remove(path_);
    if (c.file) write(c.file);
    const Login got = readLogin(path_);
    const std::string shown = c.file ? c.file : "(no file)";
    EXPECT_EQ(got.Server, c.login.Server) << shown;
    EXPECT_EQ(got.Token, c.login.Token) << shown;
    EXPECT_EQ(got.Phone, c.login.Phone) << shown;
  }
  // An empty path returns an empty login without reading the disk.
  EXPECT_EQ(readLogin("").Server, "");

  State s;
  s.Server = "https://cp.example";
  s.Token = "tok-123";
  s.Phone = "13800000000";
  ASSERT_TRUE(Save(s, path_).ok());  // sealed where the platform can
  // readLogin unseals the stored token just as Load does.
  const Login saved = readLogin(path_);
  EXPECT_EQ(saved.Server, "https://cp.example");
  EXPECT_EQ(saved.Token, "tok-123");
  EXPECT_EQ(saved.Phone, "13800000000");
}

#ifndef _WIN32
// What a save leaves behind or finds in the way never decides where the token goes or
// who may read it: the temporary file is always made anew, for us alone.
TEST_F(StateFiles, SaveCreatesItsTemporaryFileAnew) {
  fs::create_directories(fs::path(path_).parent_path());
  // victim lies outside the Tarnel folder, and the link made below at the temporary path points at
  // it.
  const fs::path victim = dir_ / "elsewhere.txt";
  ASSERT_TRUE(platform::writeFile(victim.string(), "not yours", 0644).ok());
  const fs::path tmp = path_ + ".tmp";
  State s;
  s.Token = "tok-secret";
  s.Fingerprint = "0123456789abcdef01234567";

  // A link in the temporary file's place is not followed.
  fs::create_symlink(victim, tmp);
  // Save must make a new file instead of writing through the link, and state.json must end up a
  // regular file.
  ASSERT_TRUE(Save(s, path_).ok());
  EXPECT_EQ(platform::readFile(victim.string())->bytes, "not yours");
  EXPECT_FALSE(fs::is_symlink(path_));

  // A readable leftover of an interrupted save does not lend the new file its mode.
  ASSERT_TRUE(platform::writeFile(tmp.string(), "{}", 0644).ok());
  // This sets the leftover to 0644 whatever writeFile made of its mode.
  fs::permissions(
      tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(Save(s, path_).ok());
  // The result is 0600 even though the leftover was 0644, because the temporary file is made anew
  // with Save's mode.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Load(path_)->Token, "tok-secret");
  // symlink_status also sees a dangling link, so this shows that nothing at all remains at the
  // temporary path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
}
#endif

// A token belongs to the server that issued it: after a change of address it would
// have gone to the new server, which then holds another service's login.
TEST(SwitchServer, DropsTheLoginOnlyWhenTheAddressChanges) {
  struct Case {
    const char* what;
    std::string stored, token, next;
    bool dropped;
  } cases[] = {
      {"same address", "https://a.example", "t", "https://a.example", false},
      {"same address with slashes", "https://a.example/", "t", "https://a.example//", false},
      {"another address", "https://a.example", "t", "https://b.example", true},
      {"another address, logged out", "https://a.example", "", "https://b.example", false},
      {"nothing stored yet", "", "", "https://b.example", false},
  };
  for (const Case& c : cases) {
    State s;
    s.Server = c.stored;
    s.Token = c.token;
    // A phone and a quota baseline accompany each token, so the checks below can see all three
    // dropped together.
    s.Phone = c.token.empty() ? "" : "13800000000";
    s.Fingerprint = "0123456789abcdef01234567";
    if (!c.token.empty()) s.QuotaUsed["q-1"] = 42;
    EXPECT_EQ(SwitchServer(s, c.next), c.dropped) << c.what;
    // The new address is kept without trailing slashes, whether or not the login is dropped.
    EXPECT_EQ(s.Server, std::string(trimRight(c.next, '/'))) << c.what;
    EXPECT_EQ(s.Token.empty(), c.dropped || c.token.empty()) << c.what;
    EXPECT_EQ(s.Phone.empty(), s.Token.empty()) << c.what;
    EXPECT_EQ(s.QuotaUsed.empty(), s.Token.empty()) << c.what;
    EXPECT_EQ(s.Fingerprint, "0123456789abcdef01234567") << c.what << ": the device stays the same";
  }
}

TEST(Fingerprint, DependsOnlyOnWhatTheMachineTells) {
  // The SHA-256 of "windows/amd64", first 24 characters.
  EXPECT_EQ(fingerprintOf("windows", "amd64", std::nullopt, std::nullopt), "d281669be660381d01dfecb4");
  // The hardware address changes the hash, so two otherwise equal sets of facts give different
  // fingerprints.
  EXPECT_NE(fingerprintOf("windows", "amd64", "host", std::nullopt),
            fingerprintOf("windows", "amd64", "host", "00:11:22:33:44:55"));
  // The same machine gives the same fingerprint on every call.
  EXPECT_EQ(Fingerprint(), Fingerprint());
}

}  // namespace
}  // namespace tarnel::state
