// The real gost program, started the way the daemon starts the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "standins/echo/echo.h"
#include "standins/engine/test_api.h"
#include "standins/engine/test_net.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {
namespace {

using namespace test_api;

// The gost program is expected beside the running test executable, with the platform's executable
// suffix appended.
std::string gostPath() {
  return platform::joinPath(platform::dirName(platform::executablePath()),
                            std::string("gost") + platform::exeSuffix());
}

// Everything a child wrote; a test waits for a text to appear in it.
class Output {
 public:
  // Every chunk is appended under the lock and all waiters are woken. The callback captures this,
  // so each test declares its Output before the Gost; the Gost is then destroyed first, and the
  // child is killed and reaped before its sink goes away.
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view chunk) {
      std::lock_guard lock(mu_);
      text_ += chunk;
      grew_.notify_all();
    };
  }
  // False when the text has not appeared after a minute: a child that hangs fails
  // the test instead of blocking it.
  bool waitFor(const std::string& needle) {
    // The predicate searches the whole text gathered so far, so a needle split across two chunks
    // is still found.
    std::unique_lock lock(mu_);
    return grew_.wait_for(lock, std::chrono::minutes(1),
                          [&] { return text_.find(needle) != std::string::npos; });
  }
  // Returns a copy, so callers can search it without holding the lock while the child keeps
  // writing.
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::condition_variable grew_;
  std::string text_;
};

// A started gost that is killed and reaped when the test leaves early, so no output
// reader waits for it forever.
class Gost {
 public:
  // process may be null when spawning failed; operator bool reports that, and pid, kill and wait
  // must not be called then.
  explicit Gost(std::unique_ptr<platform::Process> process) : process_(std::move(process)) {}
  ~Gost() {
    // A child that was already waited for is left alone; any other is killed and reaped.
    if (!process_ || waited_) return;
    (void)process_->kill();
    (void)process_->wait();
  }
  explicit operator bool() const { return process_ != nullptr; }
  int pid() const { return process_->pid(); }
  Status kill() { return process_->kill(); }
  Result<int> wait() {
    // Set before waiting, so the destructor does not kill the child again even when the wait
    // reports an error.
    waited_ = true;
    return process_->wait();
  }

 private:
  std::unique_ptr<platform::Process> process_;
  bool waited_ = false;
};

// A configuration file in the temporary folder, removed with the object.
class ConfigFile {
 public:
  // Eight random bytes are hashed and cut to 12 hex characters, giving each config file its own
  // name in the shared temporary folder.
  explicit ConfigFile(const std::string& text)
      : path_(platform::joinPath(
            platform::tempDir(),
            "gost-config-" + platform::sha256Hex(platform::randomBytes(8)).substr(0, 12) + ".json")) {
    // The file is written readable by its owner only; a failed write is recorded, and the object
    // is still built.
    EXPECT_TRUE(platform::writeFile(path_, text, 0600).ok()) << path_;
  }
  ~ConfigFile() {
    std::error_code ignored;
    // The path is read as UTF-8 bytes, and the error_code overload keeps the destructor from
    // throwing.
    std::filesystem::remove(std::filesystem::path(std::u8string(path_.begin(), path_.end())), ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Spawns gost hidden, with every byte it writes sent to output. When spawning fails, the failure
// is recorded and an empty Gost is returned, which the tests catch with ASSERT_TRUE.
Gost startGost(std::vector<std::string> args, Output& output, const std::string& workingDir = "") {
  platform::SpawnOptions options;
  options.program = gostPath();
  options.args = std::move(args);
  options.workingDir = workingDir;
  options.hidden = true;
  options.onOutput = output.sink();
  auto process = platform::spawn(options);
  EXPECT_TRUE(process.ok()) << options.program << ": " << (process.ok() ? "" : process.error().text());
  return Gost(process.ok() ? std::move(*process) : nullptr);
}

// The API's address from the first line, "api listening on ADDRESS ...".
std::string apiAddressIn(Output& output) {
  const std::string prefix = "api listening on ";
  if (!output.waitFor(prefix)) return "";
  const std::string text = output.text();
  const auto start = text.find(prefix) + prefix.size();
  return text.substr(start, text.find_first_of(" \r\n", start) - start);
}

TEST(GostProgram, ServesTheApiWithTheLoginOfItsConfigFileUntilKilled) {
  // The username and password from the config file joined by a colon, sent through basic().
  const std::string login = "u7Kq:Z9xPw2";
  ConfigFile config(
      R"({"api": {"addr": "127.0.0.1:0", "auth": {"username": "u7Kq", "password": "Z9xPw2"}}})");
  Output output;
  auto gost = startGost({"-C", config.path()}, output);
  ASSERT_TRUE(gost);
  // Waiting for the login marker also proves the config file's auth section was read.
  ASSERT_TRUE(output.waitFor(" (login required)")) << output.text();
  const std::string address = apiAddressIn(output);

  expectData(send(address, basic(login), "GET", "/config/services"), "with the login");
  expectRefused(send(address, "", "GET", "/config/services"), 401, texts::kCodeUnauthorized, "without");
  expectDone(send(address, basic(login), "POST", "/config/quotas", R"({"name": "q"})"), "a change");
  // After the first line, the engine's log: one JSON object per line.
  ASSERT_TRUE(output.waitFor(R"("msg":"quota q created")")) << output.text();
  const std::string text = output.text();
  // Starts after the first line, which is plain text, and checks only complete lines, so a line
  // still being written is skipped.
  for (std::size_t at = text.find('\n') + 1, end; (end = text.find('\n', at)) != std::string::npos;
       at = end + 1) {
    const std::string line = text.substr(at, end - at);
    EXPECT_TRUE(Json::parse(line, nullptr, false).is_object()) << line;
  }

  // A second engine on the same address exits at once with status 1 and says why.
  Output second;
  // The address now carries the port the first engine really got, so this second engine must
  // collide with it.
  auto taken = startGost({"-api", address}, second);
  ASSERT_TRUE(taken);
  auto exited = taken.wait();
  ASSERT_TRUE(exited.ok()) << exited.error().text();
  EXPECT_EQ(*exited, 1) << second.text();
  // The refusal must carry the program's prefix and name the address it could not listen on.
  EXPECT_NE(second.text().find("gost: "), std::string::npos) << second.text();
  EXPECT_NE(second.text().find(address), std::string::npos) << second.text();

  ASSERT_TRUE(gost.kill().ok());
  (void)gost.wait();
  // Checked after the engine has ended, so the whole run's output is searched for the password.
  EXPECT_EQ(output.text().find("Z9xPw2"), std::string::npos) << output.text();
}

// Killed and started again in the same working folder, the engine holds no quotas, and
// one created again under the same name goes on from the count it had: the counts are
// written to gost-quota.json there while they change, not only as the engine stops.
TEST(GostProgram, KeepsQuotaCountsInItsWorkingFolderAcrossAKill) {
  // A working folder of its own, so gost-quota.json from other runs cannot affect the counts.
  const std::string dir = platform::joinPath(
      platform::tempDir(), "gost-work-" + platform::sha256Hex(platform::randomBytes(8)).substr(0, 12));
  ASSERT_TRUE(platform::createDirectories(dir, 0700).ok());
  auto echo = echo::EchoService::start();
  ASSERT_TRUE(echo.ok()) << echo.error().text();
  auto relay = relay::Relay::start({"127.0.0.1:0"});
  ASSERT_TRUE(relay.ok()) << relay.error().text();
  // The port the service binds through the relay chain; its bind message is awaited before
  // connecting.
  const int port = test_net::freePort();
  // The same quota body is used in both runs, so the second engine creates q exactly as the first
  // did.
  const std::string quota = R"({"name": "q", "limit": "10GB"})";

  Output first;
  auto gost = startGost({"-api", "127.0.0.1:0"}, first, dir);
  ASSERT_TRUE(gost);
  std::string address = apiAddressIn(first);
  // The chain named "relay" points at the relay; the service's listener uses it by name.
  expectDone(
      send(address, "", "POST", "/config/chains",
           Json({{"name", "relay"}, {"hops", {{{"nodes", {{{"addr", (*relay)->address()}}}}}}}}).dump()),
      "chain");
  expectDone(send(address, "", "POST", "/config/quotas", quota), "quota");
  // The service forwards to the echo server and is counted against quota q.
  expectDone(send(address, "", "POST", "/config/services",
                  Json({{"name", "web"},
                        {"addr", "0.0.0.0:" + std::to_string(port)},
                        {"handler", {{"type", "rtcp"}}},
                        {"listener", {{"type", "rtcp"}, {"chain", "relay"}}},
                        {"forwarder", {{"nodes", {{{"addr", (*echo)->tcpAddress()}}}}}},
                        {"quotas", {"q"}}})
                      .dump()),
             "service");
  ASSERT_TRUE(first.waitFor("bound tcp port " + std::to_string(port))) << first.text();
  const std::string payload = echo::randomPayload(1000);
  auto back = echo::tcpExchange(test_net::loopback(port), payload);
  ASSERT_TRUE(back.ok() && *back == payload);
  const std::string file = platform::joinPath(dir, "gost-quota.json");
  // 1000 bytes sent plus 1000 echoed back gives 2000 under the default "total" direction. This is
  // checked before the kill, so the count must reach the file while the engine runs.
  EXPECT_TRUE(test_net::eventually([&] {
    auto kept = platform::readFile(file);
    return kept.ok() && kept->exists && Json::parse(kept->bytes, nullptr, false) == Json({{"q", 2000}});
  })) << first.text();
  // Killed rather than interrupted, so no shutdown step gets a chance to write the counts.
  ASSERT_TRUE(gost.kill().ok());
  (void)gost.wait();

  Output second;
  auto again = startGost({"-api", "127.0.0.1:0"}, second, dir);
  ASSERT_TRUE(again);
  address = apiAddressIn(second);
  // Counts alone are kept; the restarted engine lists no quotas until one is created again.
  EXPECT_TRUE(expectData(send(address, "", "GET", "/config/quotas"), "after the restart")["list"].is_null());
  expectDone(send(address, "", "POST", "/config/quotas", quota), "created again");
  // The recreated q picks up the 2000 bytes kept in the file instead of starting at zero.
  EXPECT_EQ(expectData(send(address, "", "GET", "/config/quotas/q"), "resumed")["status"]["used"], 2000);
  ASSERT_TRUE(again.kill().ok());
  (void)again.wait();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(std::u8string(dir.begin(), dir.end())), ignored);
}

TEST(GostProgram, StopsOnAnInterrupt) {
  Output output;
  auto gost = startGost({"-api", "127.0.0.1:0"}, output);
  ASSERT_TRUE(gost);
  ASSERT_TRUE(output.waitFor("api listening on ")) << output.text();
  // Some systems cannot deliver Ctrl+C to a child process; the test is skipped there rather than
  // failed.
  if (!platform::sendInterrupt(gost.pid())) GTEST_SKIP() << "Ctrl+C cannot be sent to a child on this system";
  auto exited = gost.wait();
  ASSERT_TRUE(exited.ok()) << exited.error().text();
  // An interrupt is a normal stop: status 0 and the stop message in the log.
  EXPECT_EQ(*exited, 0) << output.text();
  EXPECT_NE(output.text().find(texts::kLogStopped), std::string::npos) << output.text();
}

TEST(GostProgram, RefusesABadCommandLine) {
  // Three config files that are readable but wrong: not JSON, no api section, and a username with
  // no password.
  const ConfigFile notJson("api: {addr: 127.0.0.1:0}"), noApi(R"({"services": []})"),
      halfLogin(R"({"api": {"addr": "127.0.0.1:0", "auth": {"username": "u"}}})");
  // Each case gives the arguments, the expected exit status and a text the output must contain.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{}, 1, "-api or -C is required"},
      {{"-api", "justuser@127.0.0.1:0"}, 1, "user:password"},
      {{"-api", "127.0.0.1"}, 1, "gost: "},
      {{"-api", "127.0.0.1:0", "extra"}, 1, "unexpected argument"},
      {{"-nope"}, 2, "not defined"},
      {{"-C", platform::joinPath(platform::tempDir(), "no-such-gost-config.json")}, 1, "does not exist"},
      {{"-C", notJson.path()}, 1, "-C: "},
      {{"-C", noApi.path()}, 1, "no \"api\" section"},
      {{"-C", halfLogin.path()}, 1, "a username and a password"},
  };
  // Each case runs in its own process. Status 2 comes only from "-nope", a flag the parser does
  // not know; every other refusal exits with 1.
  for (const Case& c : cases) {
    Output output;
    auto gost = startGost(c.args, output);
    ASSERT_TRUE(gost);
    auto exited = gost.wait();
    ASSERT_TRUE(exited.ok()) << exited.error().text();
    EXPECT_EQ(*exited, c.status) << c.says << "\n" << output.text();
    EXPECT_NE(output.text().find(c.says), std::string::npos) << output.text();
  }
}

}  // namespace
}  // namespace tarnel::engine
