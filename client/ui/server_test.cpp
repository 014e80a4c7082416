#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "client/ui/ui.h"
#include "platform/http.h"
#include "platform/http_server.h"
#include "testsupport/gate.h"
#include "testsupport/raw_http.h"

namespace tarnel::ui {
namespace {

using testsupport::Gate;
using testsupport::RawConnection;

// Plays the callers' users: refuses the peers it is told to.
class FakeIdentity : public platform::PeerIdentity {
 public:
  explicit FakeIdentity(bool refuseAll) : refuseAll_(refuseAll) {}
  std::string uncheckable() const override { return {}; }
  Status checkPeer(const std::string&, const std::string& peer) const override {
    if (refuseAll_) return Error("the caller at " + peer + " runs as another user");
    return {};
  }
  Status checkListener(const std::string&, const std::string&) const override { return {}; }

 private:
  bool refuseAll_;
};


// A running local server on a free port.
class RunningServer {
 public:
  RunningServer(Hooks hooks, const platform::PeerIdentity& identity) {
    // Take a free port by listening on it first, then hand the same address to Run.
    auto probe = platform::HttpServer::start([](const platform::ServerRequest&) { return platform::ServerResponse{}; });
    addr = (*probe)->address();
    probe->reset();
    server_ = std::make_unique<Server>(addr, std::move(hooks), identity);
    runner_ = std::thread([this] { result = server_->Run(stop_.get_token()); });
    for (int attempt = 0; attempt < 1000; ++attempt) {
      try {
        RawConnection probeConnection(addr);
        return;
      } catch (const boost::system::system_error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ~RunningServer() { stop(); }
  void stop() {
    stop_.request_stop();
    if (runner_.joinable()) runner_.join();
  }
  std::string get(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + addr + "\r\n\r\n";
  }
  std::string post(const std::string& target, const std::string& body) const {
    return "POST " + target + " HTTP/1.1\r\nHost: " + addr + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::string addr;
  Status result;

 private:
  std::unique_ptr<Server> server_;
  std::stop_source stop_;
  std::thread runner_;
};

Hooks emptyHooks() {
  Hooks hooks;
  hooks.snapshot = [] { return agent::Snapshot{}; };
  hooks.trigger = [] {};
  return hooks;
}

TEST(LocalServer, ServesUntilStoppedAndReportsListenFailures) {
  auto blocker = platform::HttpServer::start([](const platform::ServerRequest&) { return platform::ServerResponse{}; },
                                             "127.0.0.1:0");
  ASSERT_TRUE(blocker.ok());
  FakeIdentity anyone(false);
  Server busy((*blocker)->address(), emptyHooks(), anyone);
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

  auto refused = client->send({"GET", "http://" + server.addr + "/api/status", {{"Host", "attacker.example"}}, ""});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->header("X-Frame-Options"), "DENY");

  server.stop();
  EXPECT_TRUE(server.result.ok());
  EXPECT_FALSE(client->send({"GET", "http://" + server.addr + "/api/status", {}, ""}).ok());
}

TEST(LocalServer, AnotherUsersProgramIsRefused) {
  int logins = 0;
  Hooks hooks = emptyHooks();
  hooks.login = [&](std::stop_token, const std::string&, const std::string&) -> Status {
    ++logins;
    return {};
  };
  FakeIdentity otherUser(true);
  RunningServer server(hooks, otherUser);
  for (const std::string& raw : {server.get("/api/status"), server.post("/api/login", R"({"account":"a","password":"p"})")}) {
    RawConnection c(server.addr);
    c.write(raw);
    auto answer = c.read();
    EXPECT_EQ(answer.status, 403) << raw;
    EXPECT_EQ(answer.body, "{\"error\":\"拒绝：调用方不是运行本客户端的用户\"}\n");
    EXPECT_NE(answer.head.find("X-Content-Type-Options: nosniff"), std::string::npos) << answer.head;
    EXPECT_TRUE(c.closedByPeer());
  }
  EXPECT_EQ(logins, 0);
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
  FakeIdentity anyone(false);
  RunningServer server(hooks, anyone);

  constexpr int kFlood = 500;
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawConnection>(server.addr));
    flood.back()->write(i % 2 ? server.post("/api/login", R"({"account":"a","password":"p"})")
                              : server.get("/api/check?id=" + std::to_string(i + 1)));
  }
  ASSERT_TRUE(gate.awaitWaiting(4));  // the pool is full (checks and at most one login)

  RawConnection status(server.addr);
  status.write(server.get("/api/status"));
  EXPECT_EQ(status.read().status, 200);

  // Every request but the four in the pool is refused without waiting for it.
  std::map<int, int> refused;  // status code -> count
  std::vector<RawConnection*> held;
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
  EXPECT_EQ(refused[429] + refused[503], kFlood - 4);
  EXPECT_GT(refused[503], 0);
  ASSERT_EQ(held.size(), 4u);

  gate.open();
  for (RawConnection* c : held) EXPECT_EQ(c->read().status, 200);

  // The server is still there.
  status.write(server.get("/api/status"));
  EXPECT_EQ(status.read().status, 200);
}

TEST(LocalServer, ALoginEndsWhenItsCallerHangsUp) {
  Gate gate;
  std::mutex mu;
  std::condition_variable ended;
  bool cancelled = false;
  Hooks hooks = emptyHooks();
  hooks.login = [&](std::stop_token stop, const std::string&, const std::string&) -> Status {
    const bool opened = gate.wait(stop);
    std::lock_guard lock(mu);
    cancelled = !opened;
    ended.notify_all();
    return Error("context canceled");
  };
  FakeIdentity anyone(false);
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
