/*
 * Drives Server through RunningServer with a FakeIdentity that makes each new connection look like
 * a chosen caller process. Each test starts from emptyHooks, sets the hooks it needs, and talks
 * either through the platform HTTP client or through RawConnection with the raw requests that
 * RunningServer::get and post build. Slow hooks wait on a Gate, so a test can fill the pool, read
 * the answers that come back at once, then open the gate.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "client/ui/texts.h"
#include "client/ui/ui.h"
#include "net/http_server.h"
#include "platform/http.h"
#include "testsupport/gate.h"
#include "testsupport/raw_http.h"
#include "client/ui/running_server.h"

namespace tarnel::ui {
namespace {

using testsupport::Gate;
using testsupport::RawConnection;

// Plays the system that tells who calls: every caller is the process it is told to be.
class FakeIdentity : public platform::PeerIdentity {
 public:
  // A caller whose second field is false is refused as another user; the default one is admitted.
  explicit FakeIdentity(platform::PeerProcess caller = {"uid 1000", true}) : caller_(std::move(caller)) {}
  // The server's I/O thread reads the caller while the test thread replaces it, hence the lock.
  // Only connections screened after this call see the new caller.
  void set(platform::PeerProcess caller) {
    std::lock_guard lock(mu_);
    caller_ = std::move(caller);
  }
  // Counts the peerProcesses calls, which is how many connections were screened. Reading it needs
  // no lock because the counter is atomic.
  int checks() const { return checks_; }

  // Empty means the callers can be checked, so Run logs no warning.
  std::string uncheckable() const override { return {}; }
  // Counted even though the method is const, which is why checks_ is mutable. The idle-connection
  // test below expects one call per screened connection when no engine is set.
  Result<std::vector<platform::PeerProcess>> peerProcesses(const std::string&, const std::string&) const override {
    std::lock_guard lock(mu_);
    ++checks_;
    return std::vector{caller_};
  }
  Status checkListener(const std::string&, const std::string&) const override { return {}; }

 private:
  mutable std::mutex mu_;
  platform::PeerProcess caller_;
  mutable std::atomic<int> checks_{0};
};

// Only snapshot and trigger are set. enginePid stays empty, so the server's screen treats the
// engine's pid as 0 and skips the engine check.
Hooks emptyHooks() {
  Hooks hooks;
  hooks.snapshot = [] { return agent::Snapshot{}; };
  hooks.trigger = [] {};
  return hooks;
}

TEST(LocalServer, ServesUntilStoppedAndReportsListenFailures) {
  auto blocker = net::HttpServer::start([](const net::ServerRequest&) { return net::ServerResponse{}; },
                                             "127.0.0.1:0");
  ASSERT_TRUE(blocker.ok());
  FakeIdentity anyone;
  Server busy((*blocker)->address(), emptyHooks(), anyone);
  // With a default stop token, Run can return only by failing, here because the blocker already
  // listens on the address.
  Status failed = busy.Run({});  // returns at once: the address is taken
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text().find("listen"), std::string::npos) << failed.error().text();
  blocker->reset();

  RunningServer server(emptyHooks(), anyone);
  auto client = platform::newHttpClient({std::chrono::seconds(5), 1 << 20});
  auto answer = client->send({"GET", "http://" + server.addr + "/api/status", {}, ""});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answer->header("X-Frame-Options"), "DENY");
  // API answers get the sandboxing kAnswerPolicy. The page at "/" gets kPagePolicy.
  EXPECT_EQ(answer->header("Content-Security-Policy"), kAnswerPolicy);
  auto page = client->send({"GET", "http://" + server.addr + "/", {}, ""});
  ASSERT_TRUE(page.ok()) << page.error().text();
  EXPECT_EQ(page->header("Content-Security-Policy"), kPagePolicy);

  // A Host that is not the listen address gets 403, yet it still carries the common headers.
  auto refused = client->send({"GET", "http://" + server.addr + "/api/status", {{"Host", "attacker.example"}}, ""});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->header("X-Frame-Options"), "DENY");

  // After stop, Run has returned success and the port no longer answers.
  server.stop();
  EXPECT_TRUE(server.result.ok());
  EXPECT_FALSE(client->send({"GET", "http://" + server.addr + "/api/status", {}, ""}).ok());
}

// Another user's program, and our user's programs in a sandbox, are answered 403 as
// they connect; their requests reach no route.
TEST(LocalServer, AnotherUsersAndSandboxedProgramsAreRefused) {
  int logins = 0;
  Hooks hooks = emptyHooks();
  hooks.login = [&](std::stop_token, const std::string&, const std::string&) -> Status {
    ++logins;
    return {};
  };
  FakeIdentity identity;
  RunningServer server(hooks, identity);
  // These are another uid, our own user at low integrity, and our own user at medium integrity
  // inside an AppContainer.
  const platform::PeerProcess callers[] = {
      {"uid 65534", false},
      {"S-1-5-21-1", true, platform::Integrity::kLow},
      {"S-1-5-21-1", true, platform::Integrity::kMedium, /*appContainer=*/true},
  };
  for (const platform::PeerProcess& caller : callers) {
    identity.set(caller);
    for (const std::string& raw : {server.get("/api/status"), server.post("/api/login", R"({"account":"a","password":"p"})")}) {
      RawConnection c(server.addr);
      c.write(raw);
      auto answer = c.read();
      EXPECT_EQ(answer.status, 403) << caller.user << " " << raw;
      EXPECT_EQ(answer.body, R"({"error":")" + std::string(texts::kOtherUser) + "\"}\n");
      EXPECT_NE(answer.head.find("X-Content-Type-Options: nosniff"), std::string::npos) << answer.head;
      // The connection is answered and closed before any route runs, so the posted login never
      // reaches the hook.
      EXPECT_TRUE(c.closedByPeer());
    }
  }
  EXPECT_EQ(logins, 0);
}

// The engine runs as our user, but what it forwards comes from a tunnel's visitors: a
// tunnel pointed at this listener must not hand them the API.
TEST(LocalServer, ConnectionsFromTheEngineAreRefused) {
  int logins = 0;
  Hooks hooks = emptyHooks();
  hooks.login = [&](std::stop_token, const std::string&, const std::string&) -> Status {
    ++logins;
    return {};
  };
  hooks.enginePid = [] { return 4242; };
  FakeIdentity identity;
  RunningServer server(hooks, identity);
  struct Case {
    int callerPid;
    int status;
  };
  // Pid 4242 equals enginePid and is refused with kFromEngine. Pid 4243 is some other process and
  // is admitted. Pid 0 is an unknown owner and is also admitted.
  for (const Case c : {Case{4242, 403}, Case{4243, 200}, Case{0, 200}}) {
    identity.set({"uid 1000", true, platform::Integrity::kMedium, false, c.callerPid});
    for (const std::string& raw : {server.get("/api/status"), server.post("/api/login", R"({"account":"a","password":"p"})")}) {
      RawConnection conn(server.addr);
      conn.write(raw);
      auto answer = conn.read();
      EXPECT_EQ(answer.status, c.status) << c.callerPid << " " << raw;
      if (c.status == 403) {
        EXPECT_EQ(answer.body, R"({"error":")" + std::string(texts::kFromEngine) + "\"}\n");
      }
    }
  }
  // One login is posted for each of the two admitted cases.
  EXPECT_EQ(logins, 2);  // the two other callers'
}

// Idle connections of another user are closed as they come, so they never fill the
// places that the user's own desktop client needs.
TEST(LocalServer, IdleConnectionsOfAnotherUserLeaveRoomForOurs) {
  // Every caller here, including the constructor's readiness probe, is another user. The test
  // opens 600 connections, more than the 256 allowed per user and the 512 allowed in all.
  FakeIdentity identity({"S-1-5-21-2", false});
  RunningServer server(emptyHooks(), identity);  // its one probe is a caller too
  constexpr int kIdle = 600;
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawConnection>(server.addr));
  // Waits up to 60 seconds until all 601 connections have been screened.
  for (int attempt = 0; attempt < 6000 && identity.checks() < 1 + kIdle; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(identity.checks(), 1 + kIdle);

  identity.set({"S-1-5-21-1", true});
  auto client = platform::newHttpClient({std::chrono::seconds(5), 1 << 20});
  auto answer = client->send({"GET", "http://" + server.addr + "/api/status", {}, ""});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  // The idle connection never sent a request, yet a 403 already waits in it.
  EXPECT_EQ(idle.back()->read().status, 403);
}

TEST(LocalServer, AFloodOfSlowRequestsIsRefusedWhileTheStatusStillAnswers) {
  Gate gate;
  Hooks hooks = emptyHooks();
  hooks.checkTarget = [&](std::int64_t) {
    gate.wait();
    return agent::CheckResult{true, "127.0.0.1:1", ""};
  };
  hooks.checkRelay = [](std::int64_t) { return agent::CheckResult{}; };
  hooks.login = [&](std::stop_token stop, const std::string&, const std::string&) -> Status {
    gate.wait(stop);
    return {};
  };
  FakeIdentity anyone;
  RunningServer server(hooks, anyone);

  // 250 connections stay under the 256 per-user limit, so no request is refused for the count
  // alone.
  constexpr int kFlood = 250;  // within one user's share of the connections
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawConnection>(server.addr));
    // Even-numbered connections ask for checks and odd-numbered ones post logins. Both kinds run
    // on the pool of four.
    flood.back()->write(i % 2 ? server.post("/api/login", R"({"account":"a","password":"p"})")
                              : server.get("/api/check?id=" + std::to_string(i + 1)));
  }
  // Four waiters means every worker is busy.
  ASSERT_TRUE(gate.awaitWaiting(4));  // the pool is full (checks and at most one login)

  RawConnection status(server.addr);
  status.write(server.get("/api/status"));
  // The status is answered on the I/O thread, so the full pool does not delay it.
  EXPECT_EQ(status.read().status, 200);

  // Every request but the four in the pool is refused without waiting for it.
  std::map<int, int> refused;  // status code -> count
  std::vector<RawConnection*> held;
  // Polls for up to 60 seconds until 246 connections have an answer.
  for (int attempt = 0; attempt < 6000; ++attempt) {
    int answered = 0;
    for (auto& c : flood) answered += c->answered();
    if (answered >= kFlood - 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto& c : flood) {
    if (c->answered()) {
      ++refused[c->read().status];
    } else {
      held.push_back(c.get());
    }
  }
  // Each refusal is either 429, because a login is already running, or 503, because the pool is
  // full.
  EXPECT_EQ(refused[429] + refused[503], kFlood - 4);
  EXPECT_GT(refused[503], 0);
  ASSERT_EQ(held.size(), 4u);

  gate.open();
  // Once the gate opens, the check hook returns a result and login returns success, so all four
  // held requests get 200.
  for (RawConnection* c : held) EXPECT_EQ(c->read().status, 200);

  // The server is still there.
  status.write(server.get("/api/status"));
  EXPECT_EQ(status.read().status, 200);
}

// Nothing ever opens the gate, so the login can end only when its stop token fires.
TEST(LocalServer, ALoginEndsWhenItsCallerHangsUp) {
  Gate gate;
  std::mutex mu;
  std::condition_variable ended;
  bool cancelled = false;
  Hooks hooks = emptyHooks();
  hooks.login = [&](std::stop_token stop, const std::string&, const std::string&) -> Status {
    // gate.wait returns false when it is stopped rather than opened.
    const bool opened = gate.wait(stop);
    std::lock_guard lock(mu);
    cancelled = !opened;
    ended.notify_all();
    return Error("context canceled");
  };
  FakeIdentity anyone;
  RunningServer server(hooks, anyone);
  {
    RawConnection caller(server.addr);
    caller.write(server.post("/api/login", R"({"account":"a","password":"p"})"));
    ASSERT_TRUE(gate.awaitWaiting(1));
  }
  std::unique_lock lock(mu);
  EXPECT_TRUE(ended.wait_for(lock, std::chrono::minutes(1), [&] { return cancelled; }));
}

}  // namespace
}  // namespace tarnel::ui
