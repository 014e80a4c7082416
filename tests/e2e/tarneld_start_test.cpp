// The daemon's start-up as a real process against the control-plane stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/cp/texts.h"
#include "client/texts.h"
#include "platform/args.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/secret.h"
#include "platform/signals.h"
#include "standins/controlplane/controlplane.h"
#include "standins/controlplane/texts.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/program.h"

namespace tarnel::e2e {
namespace {

namespace texts = daemon::texts;

// The usage header that both `-h` and every rejected option must print.
const std::string kUsage = "Usage of " + std::string(texts::kProgram) + ":";
// The logged-in line carries the account number, so waiting for it proves the login used the
// seeded account.
const std::string kLoggedIn = texts::kLoggedIn + std::string("13800000000");

constexpr const char* kSeed = R"({
  "accounts": [{"account": "13800000000", "password": "right-password", "plan": "专业版"}]
})";

class DaemonStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port. Tests must therefore take the address from
    // cp_->baseUrl() and never assume one.
    auto cp = controlplane::ControlPlane::start({"127.0.0.1:0", kSeed, ""});
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    dir_ = freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    // Our own configuration folder, so no real client.json is read.
    savedAppData_ = platform::getEnv("APPDATA").value_or("");
    platform::setEnv("APPDATA", dir_ + "/appdata");
    // The state lives under dir_/Tarnel. The fatal cases delete that folder between runs.
    statePath_ = dir_ + "/Tarnel/state.json";
  }
  void TearDown() override { platform::setEnv("APPDATA", savedAppData_); }

  // Runs the daemon with `args` (and the test's state path and an engine that is not there).
  std::unique_ptr<Program> daemon(std::vector<std::string> args) {
    // These options come before the test's own arguments. `-local-api` points at port 1 on
    // loopback, and `-ui` uses port 0 so parallel daemons do not collide.
    std::vector<std::string> all = {"-state", statePath_, "-gost", dir_ + "/no-engine", "-ui", "127.0.0.1:0",
                                    "-local-api", "127.0.0.1:1"};
    all.insert(all.end(), args.begin(), args.end());
    auto p = Program::start(built("client", "tarneld"), all);
    EXPECT_NE(p, nullptr);
    return p;
  }

  // A clean stop means exit code 0 after an interrupt. Where no interrupt can be sent, the process
  // is killed and only reaped, and its exit code goes unchecked.
  void stop(Program& p) {
    if (platform::sendInterrupt(p.pid())) {
      EXPECT_EQ(p.wait(), 0) << p.output();
    } else {
      p.kill();
      p.wait();
    }
  }

  // This dereferences the read result, so call it only once the daemon has written the state.
  std::string readState() { return platform::readFile(statePath_)->bytes; }

  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::string dir_, statePath_, savedAppData_;
};

// Help exits with 0. Every bad option exits with 2 and prints the usage header.
TEST_F(DaemonStart, HelpAndBadOptions) {
  auto help = Program::start(built("client", "tarneld"), {"-h"});
  EXPECT_EQ(help->wait(), 0);
  const std::vector<std::string> shown = {kUsage,
                                          "-account string",
                                          texts::kHelpAccount,
                                          texts::kHelpPhone,
                                          texts::kHelpLocalApi,
                                          texts::kHelpState,
                                          "(default \"127.0.0.1:18090\")",
                                          "-password-file string",
                                          texts::kHelpPassword};
  for (const std::string& text : shown) {
    EXPECT_NE(help->output().find(text), std::string::npos) << text << "\n" << help->output();
  }
  // Each case is rejected as a usage error: an unknown flag, `-server` without a value, and
  // `--state`.
  for (std::vector<std::string> args : {std::vector<std::string>{"-nope"}, {"-server"}, {"--state"}}) {
    auto bad = Program::start(built("client", "tarneld"), args);
    EXPECT_EQ(bad->wait(), 2) << args[0];
    EXPECT_NE(bad->output().find(kUsage), std::string::npos);
  }
}

TEST_F(DaemonStart, LocalServersListenOnLoopbackOnly) {
  // Wildcard IPv4 and IPv6 addresses and an unparseable address are all refused. The message names
  // the option (args[0]) and the value (args[1]).
  for (std::vector<std::string> args : {std::vector<std::string>{"-ui", "0.0.0.0:18090"}, {"-ui", "[::]:0"},
                                        {"-local-api", "0.0.0.0:18081"}, {"-ui", "nonsense"}}) {
    auto bad = Program::start(built("client", "tarneld"), args);
    EXPECT_EQ(bad->wait(), 2) << args[1];
    EXPECT_NE(bad->output().find(strprintf(texts::kLoopbackOnly, args[0].c_str(), args[1].c_str())),
              std::string::npos)
        << bad->output();
  }
}

TEST_F(DaemonStart, LogsInAndStoresTheSealedToken) {
  auto p = daemon({"-server", cp_->baseUrl() + "///", "-account", "13800000000", "-password", "right-password"});
  ASSERT_TRUE(p->waitForOutput(kLoggedIn)) << p->output();
  // A log line: the time, then the daemon's prefix.
  const std::size_t line = p->output().find(texts::kLogPrefix + kLoggedIn);
  ASSERT_NE(line, std::string::npos) << p->output();
  // The 20 characters before the prefix must be a timestamp. For example, "2024/01/02 03:04:05 "
  // is 10 date characters, a space, 8 time characters and a space. The `line >= 20` check keeps
  // substr from starting before the output.
  EXPECT_TRUE(line >= 20 && std::regex_match(p->output().substr(line - 20, 20),
                                             std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
      << p->output();
  // The password must never be echoed into the log.
  EXPECT_EQ(p->output().find("right-password"), std::string::npos);
  // Where every user can read the command line, the log says so.
  EXPECT_EQ(p->output().find(texts::kPasswordVisible) != std::string::npos,
            platform::commandLineVisibleToOtherUsers())
      << p->output();

  auto state = jsonx::parse(readState());
  ASSERT_TRUE(state.ok());
  EXPECT_EQ((*state)["server"], cp_->baseUrl());
  EXPECT_EQ((*state)["phone"], "13800000000");
  // The fingerprint is exactly 24 lowercase hex characters.
  EXPECT_TRUE(std::regex_match((*state)["fingerprint"].get<std::string>(), std::regex("[0-9a-f]{24}")));
  std::string token = (*state)["token"];
  EXPECT_FALSE(token.empty());
  // With secret protection, the token is stored with a "dpapi:" prefix. Without it, the file mode
  // masked to permission bits must be exactly owner read and write.
  if (platform::secretProtectionAvailable()) {
    EXPECT_TRUE(token.starts_with("dpapi:")) << token;
  } else {
    EXPECT_EQ(std::filesystem::status(statePath_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::vector<std::string> keys;
  for (auto it = state->begin(); it != state->end(); ++it) keys.push_back(it.key());
  std::string text = readState();
  // Key order is checked on the raw file text: server before token, and fingerprint before
  // quota_used before updated_at.
  EXPECT_LT(text.find("\"server\""), text.find("\"token\""));
  EXPECT_LT(text.find("\"fingerprint\""), text.find("\"quota_used\""));
  EXPECT_LT(text.find("\"quota_used\""), text.find("\"updated_at\""));
  stop(*p);
}

TEST_F(DaemonStart, ThePasswordCanComeFromAFile) {
  const std::string file = dir_ + "/password.txt";
  // The file ends in a newline and must still read back byte for byte afterwards, so the daemon
  // may read it but never rewrite it.
  ASSERT_TRUE(platform::writeFile(file, "right-password\n", 0600).ok());
  auto p = daemon({"-server", cp_->baseUrl(), "-account", "13800000000", "-password-file", file});
  ASSERT_TRUE(p->waitForOutput(kLoggedIn)) << p->output();
  // A password read from a file never triggers the warning about a visible command line.
  EXPECT_EQ(p->output().find(texts::kPasswordVisible), std::string::npos) << p->output();
  EXPECT_EQ(platform::readFile(file)->bytes, "right-password\n");
  ASSERT_TRUE(p->waitForOutput(texts::kUiListening)) << p->output();  // it stops on Ctrl+C from here on
  stop(*p);
}

// Each case must exit with 1, log its own message and never report an engine pid.
TEST_F(DaemonStart, FatalCasesStopBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string stateFile;  // written before the start when not empty
    std::string logged;
  };
  const std::string server = cp_->baseUrl();
  const Case cases[] = {
      {{}, "{\"server\": \"x\", \"tok", texts::kStateUnreadable},
      {{"-server", server, "-account", "13800000000"}, "", texts::kAccountAndPassword},
      {{"-server", server, "-password", "p"}, "", texts::kAccountAndPassword},
      {{"-server", server, "-phone", "13800000000", "-password", "wrong"}, "",
       texts::kLoginFailed + strprintf(cp::texts::kRefused, 401, controlplane::texts::kCodeInvalidCredentials,
                                       controlplane::texts::kInvalidCredentials)},
      {{"-server", "http://127.0.0.1:1", "-account", "a", "-password", "p"}, "", texts::kLoginFailed},
      {{"-server", server, "-account", "a", "-password", "p", "-password-file", "x"}, "",
       texts::kPasswordTwice},
      {{"-server", server, "-account", "a", "-password-file", "no-such-file"}, "",
       strprintf(texts::kPasswordFileMissing, "no-such-file")},
  };
  for (const Case& c : cases) {
    // Removing the folder keeps one case's state from leaking into the next.
    std::filesystem::remove_all(dir_ + "/Tarnel");
    if (!c.stateFile.empty()) {
      std::filesystem::create_directories(dir_ + "/Tarnel");
      ASSERT_TRUE(platform::writeFile(statePath_, c.stateFile, 0600).ok());
    }
    auto p = daemon(c.args);
    EXPECT_EQ(p->wait(), 1) << c.logged << "\n" << p->output();
    EXPECT_NE(p->output().find(c.logged), std::string::npos) << c.logged << "\n" << p->output();
    // A result of 0 from enginePidIn means no engine pid appeared in the output.
    EXPECT_EQ(enginePidIn(p->output()), 0) << p->output();
    if (!c.stateFile.empty()) {
      EXPECT_EQ(readState(), c.stateFile);  // a broken file is left as it was
    }
  }
}

// No `-server` is given and no state exists, so client.json is the only source. The spaces and
// trailing slashes around the address must be stripped.
TEST_F(DaemonStart, ServerComesFromClientJsonWhenNothingElseNamesIt) {
  std::filesystem::create_directories(dir_ + "/appdata/Tarnel");
  ASSERT_TRUE(platform::writeFile(dir_ + "/appdata/Tarnel/client.json",
                                  "{\n  \"server\": \"  " + cp_->baseUrl() + "//  \"\n}", 0644)
                  .ok());
  auto p = daemon({});
  // The state is written at once, before the first cycle.
  ASSERT_TRUE(p->waitForOutput(texts::kUiListening)) << p->output();
  EXPECT_EQ((*jsonx::parse(readState()))["server"], cp_->baseUrl());
  stop(*p);
}

// The desktop client restarts the daemon with the address saved in its settings. The
// login of the old server must not travel to the new one: the daemon forgets it, the
// old server hears nothing more, and after a new login everything goes to the new one.
TEST_F(DaemonStart, ANewServerAddressTakesEffectAndDropsTheOldLogin) {
  auto other = controlplane::ControlPlane::start(
      {"127.0.0.1:0", R"({"accounts": [{"account": "13800000000", "password": "right-password", "token": "tok-a"}]})",
       ""});
  ASSERT_TRUE(other.ok()) << other.error().text();
  std::filesystem::create_directories(dir_ + "/Tarnel");
  // The saved state belongs to the old server: a token, a phone number and quota usage for "q-1".
  ASSERT_TRUE(platform::writeFile(statePath_,
                                  R"({"server": ")" + cp_->baseUrl() + R"(", "token": "tok-a", "phone": "13800000000",
                                      "quota_used": {"q-1": 7}})",
                                  0600)
                  .ok());
  auto http = platform::newHttpClient();
  auto requests = [&](const controlplane::ControlPlane& service) {
    auto answer = http->send({"GET", service.baseUrl() + "/_admin/requests", {}, ""});
    EXPECT_TRUE(answer.ok());
    return (*jsonx::parse(answer->body))["requests"];
  };

  // The trailing slash is stripped again. The switch message and the stored server use the bare
  // base URL.
  auto p = daemon({"-server", (*other)->baseUrl() + "/"});
  ASSERT_TRUE(p->waitForOutput(texts::kUiListening)) << p->output();
  const std::string switched = strprintf(texts::kServerSwitched, (*other)->baseUrl().c_str());
  EXPECT_NE(p->output().find(switched), std::string::npos)
      << p->output();
  auto state = *jsonx::parse(readState());
  EXPECT_EQ(state["server"], (*other)->baseUrl());
  // The switch clears the login: the token and phone become empty, and quota_used is emptied.
  EXPECT_EQ(state["token"], "");
  EXPECT_EQ(state["phone"], "");
  EXPECT_TRUE(state["quota_used"].empty()) << state.dump();
  stop(*p);
  for (const auto& r : requests(**other)) {
    EXPECT_NE(r["auth"], "valid") << "the old token reached the new server: " << r.dump();
  }

  // Logged in anew, the daemon talks to the new server only.
  p = daemon({"-account", "13800000000", "-password", "right-password"});
  ASSERT_TRUE(p->waitForOutput(kLoggedIn)) << p->output();
  ASSERT_TRUE(p->waitForOutput(texts::kUiListening)) << p->output();  // stoppable from here on
  stop(*p);
  const auto seen = requests(**other);
  ASSERT_FALSE(seen.empty());
  // The last request the new server saw must be the login, sent after the earlier unauthenticated
  // ones.
  EXPECT_EQ(seen.back()["path"], "/api/v1/auth/login") << seen.dump();
  // Across both runs, the old server must have received nothing at all.
  EXPECT_TRUE(requests(*cp_).empty()) << requests(*cp_).dump();
}

}  // namespace
}  // namespace tarnel::e2e
