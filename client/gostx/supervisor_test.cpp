#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/strings.h"
#include "client/gostx/gostx.h"
#include "client/gostx/texts.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "standins/engine/texts.h"

namespace tarnel::gostx {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kApiAddr = "127.0.0.1:18081";
const std::string kStartedFormat = texts::kLogStarted;
// The start entry up to its pid.
const std::string kStarted = kStartedFormat.substr(0, kStartedFormat.find("%d"));
const char* const kExited = texts::kLogExited;
const char* const kEngineOutput = texts::kLogOutputPrefix;

std::string exitStatus(int code) { return strprintf(texts::kExitStatus, code); }

// A kill ends the engine with exit code 1 on Windows and with SIGKILL elsewhere.
const auto kKilled = AnyOf(exitStatus(1), "signal: killed");

std::filesystem::path toPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The supervisor's log entries, with a way to wait for the ones a watcher writes.
class LogRecorder {
 public:
  LogSink sink() {
    return [this](std::string_view message) {
      std::lock_guard lock(mu_);
      entries_.emplace_back(message);
      changed_.notify_all();
    };
  }

  std::vector<std::string> entries() {
    std::lock_guard lock(mu_);
    return entries_;
  }

  // Waits until `count` entries start with `prefix` and returns the last of them.
  std::string waitFor(const std::string& prefix, size_t count = 1) {
    std::unique_lock lock(mu_);
    std::vector<std::string> found;
    bool reached = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      found.clear();
      for (const std::string& e : entries_) {
        if (e.starts_with(prefix)) found.push_back(e);
      }
      return found.size() >= count;
    });
    if (!reached) {
      ADD_FAILURE() << "no log entry #" << count << " starting with \"" << prefix << "\"";
      return "";
    }
    return found[count - 1];
  }

  size_t count(const std::string& prefix) {
    std::lock_guard lock(mu_);
    return std::count_if(entries_.begin(), entries_.end(),
                         [&](const std::string& e) { return e.starts_with(prefix); });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A supervisor of the stand-in engine built beside this test; the stand-in's
// behaviour comes from environment variables that it inherits.
class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearEngineVariables();
    workDir_ = platform::joinPath(platform::tempDir(),
                                  "gostx-work-" + platform::sha256Hex(platform::randomBytes(8)).substr(0, 12));
    supervisor_ = NewSupervisor(enginePath(), kApiAddr, workDir_, credential_, log_.sink());
  }
  void TearDown() override {
    supervisor_.reset();
    std::error_code ignored;
    if (!gate_.empty()) std::filesystem::remove(toPath(gate_), ignored);
    std::filesystem::remove_all(toPath(workDir_), ignored);
  }

  // What the stand-in reads from its environment (see fake_engine_child.cpp).
  static void clearEngineVariables() {
    for (const char* name :
         {"FAKE_ENGINE_OUTPUT", "FAKE_ENGINE_PIECES", "FAKE_ENGINE_GATE", "FAKE_ENGINE_EXIT"}) {
      platform::setEnv(name, "");
    }
  }

  std::string configFile() const { return platform::joinPath(workDir_, kApiConfigFile); }

  static std::string enginePath() {
    return platform::joinPath(platform::dirName(platform::executablePath()),
                              std::string("gostx_fake_engine") + platform::exeSuffix());
  }

  // Children started from now on wait for openGate() and then exit with status 0.
  void closeGate() {
    gate_ = platform::joinPath(platform::tempDir(),
                               "gostx-gate-" + platform::sha256Hex(platform::randomBytes(8)).substr(0, 12));
    platform::setEnv("FAKE_ENGINE_GATE", gate_);
  }
  void openGate() { std::ofstream(toPath(gate_)) << "open"; }

  LogRecorder log_;  // outlives the supervisor, whose threads write to it
  std::shared_ptr<ApiCredential> credential_ = std::make_shared<ApiCredential>();
  std::unique_ptr<Supervisor> supervisor_;
  std::string workDir_;  // made by the supervisor's first start
  std::string gate_;
};

TEST_F(SupervisorTest, StartsOneEngineWithAFreshLoginAndStopsIt) {
  supervisor_->Stop();  // nothing held: nothing happens
  auto first = supervisor_->Start(), second = supervisor_->Start();
  ASSERT_TRUE(first.ok() && second.ok()) << supervisor_->LastError();
  EXPECT_TRUE(*first);    // a new process
  EXPECT_FALSE(*second);  // the one held
  EXPECT_TRUE(supervisor_->Running());
  EXPECT_EQ(supervisor_->LastError(), "");

  const std::string login = credential_->get();
  const std::string password = login.substr(login.find(':') + 1);
  ASSERT_FALSE(password.empty()) << login;
  // The login reaches the engine in its configuration file, in its working folder; its
  // command line, which other users can read, names only the file.
  const std::string arguments = log_.waitFor(kEngineOutput);
  EXPECT_EQ(arguments, kEngineOutput + ("argc=2 [-C] [" + configFile() + "] in [" + workDir_ + "]"));
  EXPECT_THAT(arguments, Not(HasSubstr(password)));
  auto file = platform::readFile(configFile());
  ASSERT_TRUE(file.ok() && file->exists) << configFile();
  auto config = jsonx::parse(file->bytes);
  ASSERT_TRUE(config.ok()) << file->bytes;
  EXPECT_EQ(*config, jsonx::Json::parse(R"({"api": {"addr": ")" + kApiAddr + R"(", "auth": {"username": ")" +
                                        login.substr(0, login.find(':')) + R"(", "password": ")" + password +
                                        R"("}}, "log": {"level": "info", "format": "json"}})"));
  std::string started = log_.waitFor(kStarted);
  const int pid = std::atoi(started.c_str() + kStarted.size());
  EXPECT_GT(pid, 0) << started;
  EXPECT_EQ(started, strprintf(texts::kLogStarted, pid, kApiAddr.c_str()));
  EXPECT_EQ(log_.count(kStarted), 1u);
  EXPECT_EQ(supervisor_->Pid(), pid);

  supervisor_->Stop();
  EXPECT_FALSE(supervisor_->Running());  // before the process is reaped
  EXPECT_EQ(supervisor_->Pid(), 0);
  std::string exited = log_.waitFor(kExited);
  EXPECT_THAT(exited.substr(std::strlen(kExited)), kKilled);
  EXPECT_THAT(supervisor_->LastError(), kKilled);

  // The file goes with the last engine.
  EXPECT_FALSE(platform::readFile(configFile())->exists);

  // A new start gets a new login and forgets the old failure.
  ASSERT_TRUE(supervisor_->Start().ok());
  EXPECT_TRUE(supervisor_->Running());
  EXPECT_EQ(supervisor_->LastError(), "");
  EXPECT_NE(credential_->get(), login);
  EXPECT_EQ(log_.count(kStarted), 2u);

  // Destroying the supervisor kills the engine and waits for its watcher.
  EXPECT_TRUE(platform::readFile(configFile())->exists);
  supervisor_.reset();
  EXPECT_EQ(log_.count(kExited), 2u);
  EXPECT_FALSE(platform::readFile(configFile())->exists);
  // The stand-in echoes its arguments; the supervisor's own entries never hold the password.
  for (const std::string& entry : log_.entries()) {
    if (!entry.starts_with(kEngineOutput)) {
      EXPECT_THAT(entry, Not(HasSubstr(password)));
    }
  }
}

TEST_F(SupervisorTest, EngineThatDiesIsDroppedAndReplacedByTheNextStart) {
  platform::setEnv("FAKE_ENGINE_EXIT", "3");
  ASSERT_TRUE(supervisor_->Start().ok()) << supervisor_->LastError();
  EXPECT_EQ(log_.waitFor(kExited), kExited + exitStatus(3));
  EXPECT_FALSE(supervisor_->Running());
  EXPECT_EQ(supervisor_->LastError(), exitStatus(3));

  platform::setEnv("FAKE_ENGINE_EXIT", "");
  auto again = supervisor_->Start();
  ASSERT_TRUE(again.ok()) << supervisor_->LastError();
  EXPECT_TRUE(*again);
  EXPECT_TRUE(supervisor_->Running());
  EXPECT_EQ(supervisor_->LastError(), "");
  EXPECT_EQ(log_.count(kStarted), 2u);
}

TEST_F(SupervisorTest, CleanExitKeepsTheLastErrorAndBlankOutputIsNotLogged) {
  platform::setEnv("FAKE_ENGINE_OUTPUT", " \r\n\t \n");
  closeGate();
  // A failure recorded while another engine runs: the first engine's end, recorded
  // after the second start. Under load its watcher may get there before the start
  // instead, which then clears the error; such a round shows nothing, so it is stopped
  // and tried again.
  size_t exits = 0;
  std::string killed;
  for (int round = 0; round < 5 && killed.empty(); ++round) {
    ASSERT_TRUE(supervisor_->Start().ok()) << supervisor_->LastError();
    supervisor_->Stop();
    ASSERT_TRUE(supervisor_->Start().ok()) << supervisor_->LastError();
    EXPECT_THAT(log_.waitFor(kExited, ++exits).substr(std::strlen(kExited)), kKilled);
    EXPECT_TRUE(supervisor_->Running());
    killed = supervisor_->LastError();
    if (killed.empty()) {
      supervisor_->Stop();
      log_.waitFor(kExited, ++exits);
    }
  }
  ASSERT_THAT(killed, kKilled);

  openGate();
  EXPECT_EQ(log_.waitFor(kExited, ++exits), kExited + std::string(texts::kExitedCleanly));
  EXPECT_FALSE(supervisor_->Running());
  EXPECT_EQ(supervisor_->LastError(), killed);
  EXPECT_EQ(log_.count(kEngineOutput), 0u);
}

// A busy engine's output reaches the reader in pieces that end anywhere.
TEST_F(SupervisorTest, EngineOutputIsLoggedAsWholeLinesAndItsWarningsAreKeptPerService) {
  platform::setEnv("FAKE_ENGINE_OUTPUT",
                   "gost 3.3.0 (go1.22.5 windows/amd64)\r\n"
                   R"({"level":"info","kind":"handler","service":"web","sid":"c5d1","remote":"1.2.3.4:5",)"
                   R"("local":"127.0.0.1:20001","msg":"1.2.3.4:5 <> 127.0.0.1:20001"})"
                   "\r\n"
                   R"({"level":"warning","kind":"service","service":"web","msg":"listen tcp :20001: in use"})"
                   "\r\npanic: boom");
  platform::setEnv("FAKE_ENGINE_PIECES", "7");
  platform::setEnv("FAKE_ENGINE_EXIT", "2");
  const auto unixNow = [] {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  };
  const std::int64_t before = unixNow();
  ASSERT_TRUE(supervisor_->Start().ok()) << supervisor_->LastError();
  log_.waitFor(kExited);
  const std::int64_t after = unixNow();

  // The unfinished last line comes before the engine's end.
  std::vector<std::string> entries = log_.entries();
  std::erase_if(entries, [](const std::string& e) { return e.starts_with(kStarted); });
  const std::string engine = kEngineOutput;
  EXPECT_THAT(entries,
              ::testing::ElementsAre(engine + "gost 3.3.0 (go1.22.5 windows/amd64)",
                                     engine + "[warning] service=web: listen tcp :20001: in use kind=service",
                                     engine + "panic: boom", kExited + exitStatus(2)));
  auto problems = supervisor_->ServiceProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems["web"].text, "listen tcp :20001: in use");
  EXPECT_GE(problems["web"].at, before);
  EXPECT_LE(problems["web"].at, after);

  // What the last engine said is over once another starts.
  clearEngineVariables();
  ASSERT_TRUE(supervisor_->Start().ok()) << supervisor_->LastError();
  EXPECT_THAT(supervisor_->ServiceProblems(), ::testing::IsEmpty());
}

TEST_F(SupervisorTest, MissingProgramFailsStartWithThePlatformsText) {
  const std::string missing =
      platform::joinPath(platform::tempDir(), std::string("no-such-engine") + platform::exeSuffix());
  auto supervisor = NewSupervisor(missing, kApiAddr, workDir_, credential_, log_.sink());
  auto started = supervisor->Start();
  ASSERT_FALSE(started.ok());
  EXPECT_FALSE(started.error().text().empty());
  EXPECT_EQ(supervisor->LastError(), started.error().text());
  EXPECT_FALSE(supervisor->Running());
  EXPECT_EQ(log_.count(kStarted), 0u);
}

// The engine stand-in checks the login it was started with; the client sends it.
TEST_F(SupervisorTest, ClientReachesTheEngineWithTheLoginOfItsStart) {
  const std::string gost =
      platform::joinPath(platform::dirName(platform::executablePath()), GOSTX_STANDIN_ENGINE);
  auto supervisor = NewSupervisor(gost, "127.0.0.1:0", workDir_, credential_, log_.sink());
  ASSERT_TRUE(supervisor->Start().ok()) << supervisor->LastError();
  const std::string listening = kEngineOutput + std::string("api listening on ");
  std::string address = log_.waitFor(listening).substr(listening.size());
  address = address.substr(0, address.find_first_of(" \r\n"));

  auto client = Client::New("http://" + address, credential_);
  ASSERT_TRUE(client->Health({}).ok());
  // The second call meets the chain that the first one created.
  for (int i = 0; i < 2; ++i) {
    Status ensured = client->EnsureChain({}, "relay-1", "127.0.0.1:9", true);
    ASSERT_TRUE(ensured.ok()) << ensured.error().text();
  }

  auto stranger = Client::New("http://" + address, std::make_shared<ApiCredential>());
  Status refused = stranger->Health({});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            strprintf(texts::kApiFailure, std::to_string(engine::texts::kCodeUnauthorized).c_str(),
                      engine::texts::kUnauthorized));

  supervisor->Stop();
  EXPECT_THAT(log_.waitFor(kExited).substr(std::strlen(kExited)), kKilled);
}

}  // namespace
}  // namespace tarnel::gostx
