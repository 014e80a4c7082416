#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "base/strings.h"
#include "client/gui/daemon_api.h"
#include "client/gui/daemon_peer.h"
#include "client/gui/fake_daemon.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "testsupport/http_server.h"

namespace tarnel::gui {
namespace {

using testsupport::ServerResponse;

TEST(DaemonApi, StatusDecodesTheRecordAndIgnoresUnknownKeys) {
  FakeDaemon daemon(ServerResponse::json(200, R"({"logged_in":true,"plan":"基础版",
    "expires_at":"2027-03-01T00:00:00+08:00","quota_used":1610612736,"quota_limit":"10GB","quota_name":"q",
    "quota_known":true,"quota_limit_bytes":10737418240,"quota_active":false,"quota_expired":false,
    "quota_blocked":true,"last_sync":"2026-01-01T00:00:00Z","tunnels":[{"id":7,"name":"rdp","proto":"tcp",
    "public_port":20001,"status":"running","conns":2,"bytes_in":123456,"bytes_out":7890123,
    "rates_in":[1200,0],"rates_out":[56000,0]}],"quota_expires_at":0,"today_bytes":5,
    "rate_times":[1797544658000,1797544660000],
    "message":""})"));
  auto s = daemonStatus(daemon.base());
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(daemon.last().target, "/api/status");
  // A poll no one sees asks for no live figures.
  ASSERT_TRUE(daemonStatus(daemon.base(), true).ok());
  EXPECT_EQ(daemon.last().target, "/api/status?background=1");
  EXPECT_TRUE(s->LoggedIn);
  EXPECT_EQ(planText(*s), texts::kPlanPrefix + std::string("基础版") + strprintf(texts::kExpiryFormat, "2027-03-01"));
  EXPECT_TRUE(s->QuotaKnown);
  EXPECT_EQ(s->QuotaLimitBytes, 10737418240);
  EXPECT_FALSE(s->QuotaActive);
  EXPECT_FALSE(s->QuotaExpired);
  EXPECT_TRUE(s->QuotaBlocked);
  EXPECT_EQ(quotaText(*s), "流量：1.5 GB / 10 GB · 已用完");
  ASSERT_EQ(s->Tunnels.size(), 1u);
  EXPECT_EQ(s->Tunnels[0].ID, 7);
  EXPECT_EQ(s->Tunnels[0].Conns, 2);
  EXPECT_EQ(s->Tunnels[0].BytesIn, 123456);
  EXPECT_EQ(s->Tunnels[0].BytesOut, 7890123);
  EXPECT_EQ(s->TodayBytes, 5);
  EXPECT_EQ(messageText(*s), texts::kHint);  // no message from the daemon: the hint
}

// A daemon from before the engine's quota reading sends only the used bytes and the
// control plane's text: nothing is known, and the old text's MB guess is not made.
TEST(DaemonApi, StatusOfAnOlderDaemonKnowsNoQuota) {
  auto s = decodeSnapshot(R"({"logged_in":true,"quota_used":1048576,"quota_limit":"100GB"})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_FALSE(s->QuotaKnown);
  EXPECT_EQ(s->QuotaLimitBytes, 0);
  EXPECT_FALSE(s->QuotaActive || s->QuotaExpired || s->QuotaBlocked);
  EXPECT_EQ(quotaText(*s), "流量：-");
  EXPECT_EQ(s->TodayBytes, std::nullopt);

  // The byte limit as the control plane's text is refused, naming the member.
  auto wrong = decodeSnapshot(R"({"quota_known":true,"quota_limit_bytes":"10GB"})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().text().find("quota_limit_bytes"), std::string::npos) << wrong.error().text();
}

TEST(DaemonApi, StatusFailures) {
  FakeDaemon unavailable(ServerResponse::json(503, "{}"));
  auto s = daemonStatus(unavailable.base());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), strprintf(texts::kStatusHttp, 503));

  FakeDaemon garbled(ServerResponse::json(200, "{\"logged_in\":"));
  EXPECT_FALSE(daemonStatus(garbled.base()).ok());

  auto down = daemonStatus("http://127.0.0.1:1");
  EXPECT_FALSE(down.ok());
}

TEST(DaemonApi, LoginSendsJsonAndReportsTheDaemonsAnswer) {
  FakeDaemon ok(ServerResponse::json(200, R"({"ok":true})"));
  ASSERT_TRUE(daemonLogin(ok.base(), "demo@tarnel.local", "p\"w").ok());
  EXPECT_EQ(ok.last().method, "POST");
  EXPECT_EQ(ok.last().target, "/api/login");
  EXPECT_EQ(ok.last().header("Content-Type"), "application/json");
  EXPECT_EQ(ok.last().body, R"({"account":"demo@tarnel.local","password":"p\"w"})");

  // The daemon's own error shape ("error" holding a string) is reported as the trimmed body.
  FakeDaemon refused(ServerResponse::json(401, "  {\"error\":\"控制面错误 status=401\"}\n"));
  Status s = daemonLogin(refused.base(), "a", "b");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "{\"error\":\"控制面错误 status=401\"}");

  FakeDaemon empty(ServerResponse::json(500, ""));
  EXPECT_EQ(daemonLogin(empty.base(), "a", "b").error().text(), texts::kLoginFailed);
}

// Plays the system that tells who is behind the daemon's port: the listener's verdict,
// and the process at the other end of each connection, which may depend on the
// connection's own end (`local`).
class FakeDaemonOwner : public platform::PeerIdentity {
 public:
  explicit FakeDaemonOwner(Status listener = {}) : listener_(std::move(listener)) {}
  std::function<platform::PeerProcess(const std::string& local)> process = [](const std::string&) {
    return platform::PeerProcess{"S-1-5-21-1", true};
  };
  mutable std::vector<std::string> asked;

  std::string uncheckable() const override { return {}; }
  Result<std::vector<platform::PeerProcess>> peerProcesses(const std::string& local, const std::string& peer) const override {
    asked.push_back("peer " + local + " " + peer);
    return std::vector{process(local)};
  }
  Status checkListener(const std::string& address, const std::string& programFile) const override {
    asked.push_back("listener " + address + " " + programFile);
    return listener_;
  }

 private:
  Status listener_;
};

TEST(DaemonApi, LoginSendsNoPasswordToAProgramOfAnotherUser) {
  FakeDaemon impostor(ServerResponse::json(200, R"({"ok":true})"));
  FakeDaemonOwner otherUser;
  otherUser.process = [](const std::string&) { return platform::PeerProcess{"S-1-5-21-2", false}; };
  Status s = daemonLogin(impostor.base(), "a", "secret", otherUser);
  ASSERT_FALSE(s.ok());
  const std::string address = impostor.base().substr(7);
  EXPECT_EQ(s.error().text(),
            strprintf(texts::kDaemonNotOurs,
                      ("the process at " + address + " runs as S-1-5-21-2, not as our user").c_str()));
  ASSERT_EQ(otherUser.asked.size(), 1u);
  EXPECT_TRUE(otherUser.asked[0].starts_with("peer 127.0.0.1:")) << otherUser.asked[0];
  EXPECT_TRUE(otherUser.asked[0].ends_with(" " + address)) << otherUser.asked[0];
  EXPECT_TRUE(impostor.last().body.empty()) << "the impostor was sent " << impostor.last().body;

  FakeDaemonOwner ourDaemon;
  EXPECT_TRUE(daemonLogin(impostor.base(), "a", "secret", ourDaemon).ok());
  EXPECT_EQ(impostor.last().target, "/api/login");
}

// Another user's program answered the status poller first, then gave up the port to
// our daemon and kept that connection open: the password must not go down it.
TEST(DaemonApi, ALoginNeverTakesAConnectionKeptFromAnEarlierRequest) {
  std::mutex mu;
  std::vector<testsupport::ServerRequest> toImpostor, toDaemon;
  auto recordInto = [&mu](std::vector<testsupport::ServerRequest>& seen, std::string body) {
    return [&mu, &seen, body](const testsupport::ServerRequest& r) {
      std::lock_guard lock(mu);
      seen.push_back(r);
      return ServerResponse::json(200, body);
    };
  };
  auto impostor = testsupport::HttpServer::start(recordInto(toImpostor, R"({"logged_in":false})")).value();
  const std::string base = impostor->baseUrl();
  ASSERT_TRUE(daemonStatus(base).ok());
  const std::string keptEnd = toImpostor.back().peer;  // our end of the kept-alive connection
  impostor->shutdown(std::chrono::milliseconds(0));     // no listener now; the connection stays
  // Windows keeps the port while a connection on it lives, so there our daemon cannot
  // take it, and the login finds no one to send the password to.
  auto daemon = testsupport::HttpServer::start(recordInto(toDaemon, R"({"ok":true})"), impostor->address());

  FakeDaemonOwner identity;
  identity.process = [keptEnd](const std::string& local) {
    return local == keptEnd ? platform::PeerProcess{"S-1-5-21-2", false} : platform::PeerProcess{"S-1-5-21-1", true};
  };
  Status login = daemonLogin(base, "a", "secret", identity);
  std::lock_guard lock(mu);
  ASSERT_EQ(toImpostor.size(), 1u) << "the impostor was sent " << toImpostor.back().target << " " << toImpostor.back().body;
  if (!daemon.ok()) {
    EXPECT_FALSE(login.ok());
    return;
  }
  // Wine's WinHTTP keeps one pool of connections for the whole process, so there the
  // login may be handed the impostor's: the check refuses it, and nothing is sent.
  if (!platform::systemPeerIdentity().uncheckable().empty() && !login.ok()) {
    const std::string_view refusal = texts::kDaemonNotOurs;
    EXPECT_TRUE(login.error().text().starts_with(refusal.substr(0, refusal.find("%s")))) << login.error().text();
    return;
  }
  ASSERT_TRUE(login.ok()) << login.error().text();
  ASSERT_EQ(toDaemon.size(), 1u);
  EXPECT_EQ(toDaemon[0].body, R"({"account":"a","password":"secret"})");
}

// The start-up probe takes a 200 for a running daemon only from our own user's
// program; another user's on the port is logged once and counts as none.
TEST(DaemonPeer, OnlyADaemonOfOurUserCountsAsRunning) {
  const std::string logFile = platform::joinPath(platform::tempDir(), "tarnel-probe-test.log");
  std::filesystem::remove(logFile);
  ASSERT_TRUE(platform::setupLog("[tarnel-gui] ", logFile));
  auto probe = platform::newHttpClient({std::chrono::milliseconds(500)});

  FakeDaemon running(ServerResponse::json(200, "{}"));
  FakeDaemonOwner ours;
  EXPECT_TRUE(ourDaemonAnswers(*probe, running.base(), ours));
  ASSERT_EQ(ours.asked.size(), 1u);
  EXPECT_EQ(ours.asked[0], "listener " + running.base().substr(7) + " tarneld" + platform::exeSuffix());

  FakeDaemonOwner stranger(Error("the program listening on the port runs as uid 1001"));
  EXPECT_FALSE(ourDaemonAnswers(*probe, running.base(), stranger));
  EXPECT_FALSE(ourDaemonAnswers(*probe, running.base(), stranger));

  FakeDaemon failing(ServerResponse::json(500, "{}"));
  EXPECT_FALSE(ourDaemonAnswers(*probe, failing.base(), ours));
  EXPECT_FALSE(ourDaemonAnswers(*probe, "http://127.0.0.1:1", ours));

  platform::setupLog("[tarnel-gui] ");
  auto log = platform::readFile(logFile);
  ASSERT_TRUE(log.ok() && log->exists);
  const std::string line = strprintf(texts::kLogPortNotOurs, running.base().substr(7).c_str(),
                                     "the program listening on the port runs as uid 1001") + "\n";
  EXPECT_TRUE(log->bytes.ends_with(line)) << log->bytes;
  EXPECT_EQ(log->bytes.find(line), log->bytes.size() - line.size()) << "logged more than once";
  std::filesystem::remove(logFile);
}

TEST(DaemonApi, RefreshAndCheck) {
  FakeDaemon daemon(ServerResponse::json(200, R"({"tunnel_id":42,"target":"127.0.0.1:80","ok":true,"error":"",
    "relay":"1.2.3.4:7000","relay_ok":false,"relay_error":"refused"})"));
  daemonRefresh(daemon.base());
  EXPECT_EQ(daemon.last().method, "POST");
  EXPECT_EQ(daemon.last().target, "/api/refresh");
  daemonRefresh("http://127.0.0.1:1");  // ignored

  auto check = checkTargetByDaemon(daemon.base(), 42);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(daemon.last().target, "/api/check?id=42");
  EXPECT_TRUE(check->OK);
  EXPECT_FALSE(check->RelayOK);
  EXPECT_EQ(check->RelayError, "refused");

  FakeDaemon bad(ServerResponse::json(400, R"({"error":"隧道号非法"})"));
  EXPECT_EQ(checkTargetByDaemon(bad.base(), 0).error().text(), R"({"error":"隧道号非法"})");
  FakeDaemon notJson(ServerResponse::text(200, "hello"));
  EXPECT_FALSE(checkTargetByDaemon(notJson.base(), 1).ok());
}

}  // namespace
}  // namespace tarnel::gui
