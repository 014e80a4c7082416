#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "base/strings.h"
#include "client/gui/config.h"
#include "client/gui/fake_daemon.h"
#include "client/gui/local_api.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"
#include "client/state/state.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "testsupport/http_server.h"

namespace tarnel::gui {
namespace {

using testsupport::ServerResponse;

TEST(LocalApi, StatusDecodesTheRecordAndIgnoresUnknownKeys) {
  FakeDaemon daemon(ServerResponse::json(200, R"({"logged_in":true,"plan":"基础版",
    "expires_at":"2027-03-01T00:00:00+08:00","quota_used":1610612736,"quota_limit":"10GB","quota_name":"q",
    "quota_known":true,"quota_limit_bytes":10737418240,"quota_active":false,"quota_expired":false,
    "quota_blocked":true,"last_sync":"2026-01-01T00:00:00Z","tunnels":[{"id":7,"name":"rdp","proto":"tcp",
    "public_port":20001,"status":"running"}],"message":""})"));
  auto s = localStatus(daemon.base());
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(daemon.last().target, "/api/status");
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
  EXPECT_EQ(messageText(*s), texts::kHint);  // no message from the daemon: the hint
}

// A daemon from before the engine's quota reading sends only the used bytes and the
// control plane's text: nothing is known, and the old text's MB guess is not made.
TEST(LocalApi, StatusOfAnOlderDaemonKnowsNoQuota) {
  auto s = decodeSnapshot(R"({"logged_in":true,"quota_used":1048576,"quota_limit":"100GB"})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_FALSE(s->QuotaKnown);
  EXPECT_EQ(s->QuotaLimitBytes, 0);
  EXPECT_FALSE(s->QuotaActive || s->QuotaExpired || s->QuotaBlocked);
  EXPECT_EQ(quotaText(*s), "流量：-");

  // The byte limit as the control plane's text is refused, naming the member.
  auto wrong = decodeSnapshot(R"({"quota_known":true,"quota_limit_bytes":"10GB"})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().text().find("quota_limit_bytes"), std::string::npos) << wrong.error().text();
}

TEST(LocalApi, StatusFailures) {
  FakeDaemon unavailable(ServerResponse::json(503, "{}"));
  auto s = localStatus(unavailable.base());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), strprintf(texts::kStatusHttp, 503));

  FakeDaemon garbled(ServerResponse::json(200, "{\"logged_in\":"));
  EXPECT_FALSE(localStatus(garbled.base()).ok());

  auto down = localStatus("http://127.0.0.1:1");
  EXPECT_FALSE(down.ok());
}

TEST(LocalApi, LoginSendsJsonAndReportsTheDaemonsAnswer) {
  FakeDaemon ok(ServerResponse::json(200, R"({"ok":true})"));
  ASSERT_TRUE(localLogin(ok.base(), "demo@tarnel.local", "p\"w").ok());
  EXPECT_EQ(ok.last().method, "POST");
  EXPECT_EQ(ok.last().target, "/api/login");
  EXPECT_EQ(ok.last().header("Content-Type"), "application/json");
  EXPECT_EQ(ok.last().body, R"({"account":"demo@tarnel.local","password":"p\"w"})");

  // The daemon's own error shape ("error" holding a string) is reported as the trimmed body.
  FakeDaemon refused(ServerResponse::json(401, "  {\"error\":\"控制面错误 status=401\"}\n"));
  Status s = localLogin(refused.base(), "a", "b");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "{\"error\":\"控制面错误 status=401\"}");

  FakeDaemon empty(ServerResponse::json(500, ""));
  EXPECT_EQ(localLogin(empty.base(), "a", "b").error().text(), texts::kLoginFailed);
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

TEST(LocalApi, LoginSendsNoPasswordToAProgramOfAnotherUser) {
  FakeDaemon impostor(ServerResponse::json(200, R"({"ok":true})"));
  FakeDaemonOwner otherUser;
  otherUser.process = [](const std::string&) { return platform::PeerProcess{"S-1-5-21-2", false}; };
  Status s = localLogin(impostor.base(), "a", "secret", otherUser);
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
  EXPECT_TRUE(localLogin(impostor.base(), "a", "secret", ourDaemon).ok());
  EXPECT_EQ(impostor.last().target, "/api/login");
}

// Another user's program answered the status poller first, then gave up the port to
// our daemon and kept that connection open: the password must not go down it.
TEST(LocalApi, ALoginNeverTakesAConnectionKeptFromAnEarlierRequest) {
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
  ASSERT_TRUE(localStatus(base).ok());
  const std::string keptEnd = toImpostor.back().peer;  // our end of the kept-alive connection
  impostor->shutdown(std::chrono::milliseconds(0));     // no listener now; the connection stays
  // Windows keeps the port while a connection on it lives, so there our daemon cannot
  // take it, and the login finds no one to send the password to.
  auto daemon = testsupport::HttpServer::start(recordInto(toDaemon, R"({"ok":true})"), impostor->address());

  FakeDaemonOwner identity;
  identity.process = [keptEnd](const std::string& local) {
    return local == keptEnd ? platform::PeerProcess{"S-1-5-21-2", false} : platform::PeerProcess{"S-1-5-21-1", true};
  };
  Status login = localLogin(base, "a", "secret", identity);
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
TEST(DaemonProbe, OnlyADaemonOfOurUserCountsAsRunning) {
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

TEST(LocalApi, RefreshAndCheck) {
  FakeDaemon daemon(ServerResponse::json(200, R"({"tunnel_id":42,"target":"127.0.0.1:80","ok":true,"error":"",
    "relay":"1.2.3.4:7000","relay_ok":false,"relay_error":"refused"})"));
  localRefresh(daemon.base());
  EXPECT_EQ(daemon.last().method, "POST");
  EXPECT_EQ(daemon.last().target, "/api/refresh");
  localRefresh("http://127.0.0.1:1");  // ignored

  auto check = checkTargetLocal(daemon.base(), 42);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(daemon.last().target, "/api/check?id=42");
  EXPECT_TRUE(check->OK);
  EXPECT_FALSE(check->RelayOK);
  EXPECT_EQ(check->RelayError, "refused");

  FakeDaemon bad(ServerResponse::json(400, R"({"error":"隧道号非法"})"));
  EXPECT_EQ(checkTargetLocal(bad.base(), 0).error().text(), R"({"error":"隧道号非法"})");
  FakeDaemon notJson(ServerResponse::text(200, "hello"));
  EXPECT_FALSE(checkTargetLocal(notJson.base(), 1).ok());
}

TEST(ErrText, PicksTheMessageOrTheBodyOrTheFallback) {
  const std::string longBody(200, 'x');
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"error":{"code":"c","message":"节点离线"},"message":"外层"})", "节点离线"},
      {R"({"error":{"message":""},"message":"外层"})", "外层"},
      {R"({"message":"只有外层"})", "只有外层"},
      {R"({"error":"字符串"})", R"({"error":"字符串"})"},
      {R"({"error":{},"message":""})", R"({"error":{},"message":""})"},
      {"  \n<html>bad gateway</html>\t", "<html>bad gateway</html>"},
      {longBody, longBody.substr(0, 120)},
      // 119 bytes, then a character of three that would not fit whole.
      {std::string(119, 'x') + "节点离线", std::string(119, 'x')},
      {std::string(117, 'x') + "节点离线", std::string(117, 'x') + "节"},
      {"   ", texts::kRequestFailed},
      {"", texts::kRequestFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(errText(c.body, texts::kRequestFailed), c.want) << c.body;
}

TEST(CellText, ColumnsAndStatusWords) {
  tunnelState t{7, "rdp", "tcp", 20001, "127.0.0.1:3389", "r", "example.com", "h:20001", "", "running", ""};
  const char* want[] = {"rdp", "TCP", "20001", "127.0.0.1:3389", "h:20001", texts::kRunning, "example.com"};
  for (int column = 0; column < 7; ++column) EXPECT_EQ(cellText(t, column), want[column]) << column;
  EXPECT_EQ(cellText(t, 7), "");
  EXPECT_EQ(cellText(t, -1), "");
  t.AccessURL = "https://a.example.com";
  EXPECT_EQ(cellText(t, 4), "https://a.example.com");
  t.AccessURL = t.PublicAddr = "";
  EXPECT_EQ(cellText(t, 4), "");

  struct Case {
    std::string status, error, want;
  } cases[] = {
      {"online", "", texts::kOnline},          {"running", "port busy", texts::kRunning}, {"stopped", "", texts::kStopped},
      {"failed", "连接失败", texts::kFailedPrefix + std::string("连接失败")}, {"weird", "", "weird"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    t.Status = c.status;
    t.Error = c.error;
    EXPECT_EQ(cellText(t, 5), c.want) << c.status;
  }
}

TEST(Labels, ByteSizesInBase2UnitsWithOneDecimal) {
  constexpr std::int64_t GiB = std::int64_t(1) << 30;
  struct Case {
    std::int64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1280, "1.3 KB"},  // 1.25: half up, as the status page rounds
      {GiB + GiB / 2, "1.5 GB"},
      {10 * GiB, "10 GB"},
      {100 * GiB, "100 GB"},
      {1024 * GiB, "1 TB"},
      {std::int64_t(2.5 * 1024) * 1024 * GiB, "2560 TB"},  // no unit above TB
      {INT64_MAX, "8388608 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(byteSize(c.bytes), c.want) << c.bytes;
}

TEST(Labels, QuotaAsTheEngineEnforcesIt) {
  constexpr std::int64_t GiB = std::int64_t(1) << 30;
  struct Case {
    bool known;
    std::int64_t used, limit;
    bool expired, blocked;
    const char* want;
  } cases[] = {
      {false, 123456789, 10 * GiB, true, true, "流量：-"},  // the engine did not answer
      {true, GiB + GiB / 2, 10 * GiB, false, false, "流量：1.5 GB / 10 GB"},
      {true, 0, 0, false, false, "流量：0 B / 不限"},
      {true, 5 * GiB, 0, true, false, "流量：5 GB / 不限 · 已过期"},
      {true, 10 * GiB, 10 * GiB, false, true, "流量：10 GB / 10 GB · 已用完"},
      {true, 10 * GiB, 10 * GiB, true, true, "流量：10 GB / 10 GB · 已过期"},
  };
  for (const Case& c : cases) {
    snapshot s;
    s.QuotaKnown = c.known;
    s.QuotaUsed = c.used;
    s.QuotaLimitBytes = c.limit;
    s.QuotaExpired = c.expired;
    s.QuotaBlocked = c.blocked;
    s.QuotaLimit = "100";  // the control plane's text never shows: the engine reads it as no cap
    EXPECT_EQ(quotaText(s), c.want) << c.want;
  }
}

TEST(Labels, PlanAndMessageWithoutValues) {
  snapshot s;
  const std::string noPlan = texts::kPlanPrefix + std::string(texts::kNoValue);
  EXPECT_EQ(planText(s), noPlan);
  s.Message = "拉取配置失败: x";
  EXPECT_EQ(messageText(s), "拉取配置失败: x");
  // The date is that of the offset the time carries, not UTC's.
  s.ExpiresAt = *parseRfc3339("2026-12-31T23:59:59-05:00");
  EXPECT_EQ(planText(s), noPlan + strprintf(texts::kExpiryFormat, "2026-12-31"));
}

TEST(Selection, FollowsTheTunnelAcrossResets) {
  std::vector<tunnelState> before(3), after(3);
  before[0].ID = 1, before[1].ID = 2, before[2].ID = 0;
  after[0].ID = 3, after[1].ID = 1, after[2].ID = 2;
  EXPECT_EQ(selectedTunnel(before, 1), 2);
  EXPECT_EQ(selectedTunnel(before, 2), std::nullopt);  // id 0 counts as none
  EXPECT_EQ(selectedTunnel(before, -1), std::nullopt);
  EXPECT_EQ(selectedTunnel(before, 3), std::nullopt);
  EXPECT_EQ(rowOfTunnel(after, 2), 2);  // moved
  EXPECT_EQ(rowOfTunnel(after, 9), std::nullopt);
  EXPECT_EQ(rowOfTunnel(after, std::nullopt), std::nullopt);
}

TEST(Selection, FollowsTheTunnelByIdAndClearsWhenItIsGone) {
  auto rows = [](std::vector<std::int64_t> ids) {
    std::vector<tunnelState> out(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) out[i].ID = ids[i];
    return out;
  };
  struct Case {
    std::vector<std::int64_t> before;
    int current;
    std::vector<std::int64_t> after;
    int want;
  } cases[] = {
      {{1, 2}, 1, {1, 2}, 1},      // same row
      {{1, 2}, 1, {3, 1, 2}, 2},   // a tunnel ahead of it: it follows
      {{1, 2, 3}, 2, {3}, 0},      // rows above it went away
      {{1, 2}, 0, {2}, -1},        // deleted: its neighbour that moved up is not selected
      {{1, 2}, 1, {1}, -1},        // gone from the end
      {{1, 2}, -1, {2, 1}, -1},    // nothing selected
      {{1, 0}, 1, {0, 1}, -1},     // id 0 counts as nothing
  };
  for (const Case& c : cases) EXPECT_EQ(rowToSelect(rows(c.before), c.current, rows(c.after)), c.want) << c.current;
}

TEST(ViewText, AddressesOfTheContextMenu) {
  struct Case {
    const char *proto, *access, *publicAddr, *domain, *copied, *browser;
  } cases[] = {
      {"tcp", "", "1.2.3.4:20001", "", "1.2.3.4:20001", ""},
      {"tcp", "", "1.2.3.4:20001", "a.example.com", "1.2.3.4:20001", ""},  // no browser for TCP
      {"http", "http://a.example.com", "1.2.3.4:20002", "a.example.com", "http://a.example.com", "http://a.example.com"},
      {"HTTPS", "", "", "b.example.com", "", "https://b.example.com"},  // made of the domain
      {"http", "", "1.2.3.4:20003", "", "1.2.3.4:20003", ""},         // nothing a browser can open
      {"http", "file:///c:/x", "", "", "file:///c:/x", ""},            // only web addresses
  };
  for (const Case& c : cases) {
    tunnelState t;
    t.Proto = c.proto, t.AccessURL = c.access, t.PublicAddr = c.publicAddr, t.Domain = c.domain;
    EXPECT_EQ(publicAddress(t), c.copied) << c.proto << " " << c.access;
    EXPECT_EQ(browserAddress(t), c.browser) << c.proto << " " << c.access;
  }
}

TEST(Logs, RotatesOnlyAFileOverTheLimit) {
  const std::string dir = (std::filesystem::temp_directory_path() / "tarnel-gui-logs-test").string();
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(platform::createDirectories(dir, 0755).ok());
  const std::string log = dir + "/tarneld.log";
  EXPECT_TRUE(rotateLog(log, 10).ok());  // missing: nothing to do
  EXPECT_FALSE(std::filesystem::exists(log + ".1"));

  ASSERT_TRUE(platform::writeFile(log, "0123456789", 0644).ok());  // at the limit: kept
  EXPECT_TRUE(rotateLog(log, 10).ok());
  EXPECT_EQ(platform::readFile(log)->bytes, "0123456789");

  ASSERT_TRUE(platform::writeFile(log + ".1", "older", 0644).ok());
  ASSERT_TRUE(platform::writeFile(log, "0123456789+", 0644).ok());
  EXPECT_TRUE(rotateLog(log, 10).ok());
  EXPECT_FALSE(platform::readFile(log)->exists);
  EXPECT_EQ(platform::readFile(log + ".1")->bytes, "0123456789+");  // the older one replaced
  std::filesystem::remove_all(dir);
}

class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() / "tarnel-gui-config-test").string();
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
