/*
 * Tests that buildDiagnostics packs a client's logs, configuration, daemon status, self-check and
 * versions into a zip with every secret removed, and that saveDiagnostics writes a bundle whole or
 * not at all. The fixture starts a control plane and a fake daemon on loopback ports. It writes
 * log and config files that embed the fixture's secrets in plain, base64, Basic-auth, URL and
 * JSON-escaped forms, and points a diagnosticsSources at all of them. Each test changes those
 * sources, builds a bundle and reads it back through the zip reader to check entry names, contents
 * and the README's account of what is missing or cut.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/base64.h"
#include "base/strings.h"
#include "client/gui/diagnostics.h"
#include "client/gui/texts.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"
#include "standins/controlplane/controlplane.h"
#include "testsupport/http_server.h"
#include "zip/zip.h"

namespace tarnel::gui {
namespace {

using platform::joinPath;

// The fixture's secrets: each is written into the logs, configs or daemon answers below, and must
// then be absent from the bundle in every form forbiddenForms lists.
constexpr const char* kToken = "tk-7Hq2ZfX9wLr4Mv8Np3Ks";
constexpr const char* kEngineUser = "EngUserQ7x2Pz9Lk4Wm1";
constexpr const char* kEnginePassword = "EncBipqX5n4Lv1Ha6Ee9Ri8Gv2Lh4Rt3Y";
constexpr const char* kPassword = "Login \"Pw\" 9/x";  // typed in the login row
constexpr const char* kUrlPassword = "UrlPass-93kd";

// Every form a secret of the fixture may travel in.
std::vector<std::string> forbiddenForms() {
  std::vector<std::string> forms;
  // Each secret is banned raw and as base64, because the daemon log carries base64Encode(kToken)
  // after X-Sig.
  for (std::string secret : {kToken, kEngineUser, kEnginePassword, kPassword, kUrlPassword}) {
    forms.push_back(secret);
    forms.push_back(base64Encode(secret));
  }
  forms.push_back(base64Encode(std::string(kEngineUser) + ":" + kEnginePassword));  // as Basic sends it
  // alice is the user name of the proxy URL written to tarneld.log, so the encoded form of that
  // userinfo is banned too.
  forms.push_back(base64Encode(std::string("alice:") + kUrlPassword));
  forms.push_back("Login \\\"Pw\\\" 9/x");  // in a JSON string
  return forms;
}

// The entries of a bundle by name, read back through the zip reader (sizes and CRC-32s
// checked as it opens and reads).
std::map<std::string, std::string> entriesOf(const std::string& bundle) {
  std::map<std::string, std::string> entries;
  auto archive = zip::ZipArchive::open(bundle);
  EXPECT_TRUE(archive.ok()) << (archive ? "" : archive.error().text());
  // On a failed open the expectation records the reader's error and an empty map comes back, so
  // later lookups find empty entries and fail their checks rather than the test crashing.
  if (!archive) return entries;
  for (const zip::ZipEntry& e : archive->entries()) {
    auto content = archive->read(e);
    EXPECT_TRUE(content.ok()) << e.name;
    // An entry whose read fails is left out of the map, so the check on entry names also shows it.
    if (content) entries[e.name] = *content;
  }
  return entries;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
// As the bundle's text files end their lines.
std::string crlf(const std::string& text) {
  std::string out;
  // Each \n becomes \r\n, so "a\nb" gives "a\r\nb"; a text that already holds \r\n would come out
  // with \r\r\n, so inputs use bare \n.
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}
// A format's fixed text before its first conversion.
std::string head(const char* format) {
  const std::string f(format);
  // Cuts at the first '%': "x: %s" gives "x: ", and with no '%' find returns npos and the whole
  // string is kept, so tests can match a message whose arguments they do not know.
  return f.substr(0, f.find('%'));
}

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    // One node and one account whose token is kToken; port 0 lets the OS choose a free port, which
    // baseUrl then reports.
    auto cp = controlplane::ControlPlane::start({"127.0.0.1:0",
                                                 strprintf(R"({
      "nodes": [{"id": 1, "name": "上海一号", "host": "127.0.0.1", "relay_addr": "127.0.0.1:7000",
                 "ports": {"min": 20001, "max": 20999}}],
      "accounts": [{"account": "user@example.com", "password": "password-1", "token": "%s",
        "tunnels": [{"id": 7, "name": "rdp", "proto": "tcp", "node_id": 1, "local_addr": "127.0.0.1:3389"}]}]})",
                                                           kToken),
                                                 ""});
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    // The daemon: its status (with a message that leaked the token) and its check of tunnel 7.
    auto daemon = testsupport::HttpServer::start([](const testsupport::ServerRequest& r) {
      // Only the check of tunnel 7 is routed by its target; every other request, whatever its
      // path, gets the status answer.
      if (r.target == "/api/check?id=7") {
        return testsupport::ServerResponse::json(
            200, R"({"target":"127.0.0.1:3389","ok":true,"relay":"127.0.0.1:7000","relay_ok":true})");
      }
      return testsupport::ServerResponse::json(200, strprintf(R"({"logged_in":true,"plan":"演示版",
        "message":"上报失败: token %s 被拒绝","tunnels":[{"id":7,"name":"rdp","proto":"tcp","public_port":20001,
        "local_addr":"127.0.0.1:3389","access_url":"127.0.0.1:20001","status":"running"}]})",
                                                              kToken));
    });
    ASSERT_TRUE(daemon.ok()) << daemon.error().text();
    daemon_ = std::move(*daemon);

    // These three folders play the log folder, the installation folder and the configuration
    // folder that diagnosticsSourcesHere would find on a real machine.
    const std::string logs = joinPath(dir_.path(), "logs"), install = joinPath(dir_.path(), "install"),
                      config = joinPath(dir_.path(), "config");
    for (const std::string& d : {logs, install, config})
      ASSERT_TRUE(platform::createDirectories(d, 0755).ok());
    const std::string basic = base64Encode(std::string(kEngineUser) + ":" + kEnginePassword);
    // gui.log mixes a line with no secret, the token as a URL query value and the typed password,
    // so redaction has to keep the first and cut the other two.
    write(joinPath(logs, "gui.log"),
          strprintf(
              "2026/12/18 09:00:00 [tarnel-gui] 已拉起 /opt/tarnel/tarneld pid=42\n"
              "2026/12/18 09:00:01 [tarnel-gui] GET https://cp.example.com/api/v1/tunnels?token=%s failed\n"
              "2026/12/18 09:00:02 [tarnel-gui] login with %s\n",
              kToken, kPassword));
    // tarneld.log carries the engine credentials as JSON, in a Basic header, in plain
    // user:password text, plus the URL password as proxy userinfo and the token in base64.
    write(joinPath(logs, "tarneld.log"),
          strprintf("2026/12/18 09:00:03 [tarnel-client] gost> "
                    "{\"level\":\"info\",\"api\":{\"auth\":{\"username\":\"%s\","
                    "\"password\":\"%s\"}}}\n"
                    "2026/12/18 09:00:04 [tarnel-client] engine call Authorization: Basic %s\n"
                    "2026/12/18 09:00:05 [tarnel-client] proxy https://alice:%s@proxy.example:8080\n"
                    "2026/12/18 09:00:06 [tarnel-client] X-Sig %s, engine %s:%s\n",
                    kEngineUser, kEnginePassword, basic.c_str(), kUrlPassword, base64Encode(kToken).c_str(),
                    kEngineUser, kEnginePassword));
    // install.log holds no secret and already ends in CRLF; the first test expects it byte for
    // byte, so its line end must not become \r\r\n.
    write(joinPath(install, "install.log"), "2026-12-18 08:59:00 [v1.0.13] 已安装\r\n");
    write(joinPath(config, "client.json"), strprintf("{\n  \"server\": \"%s\",\n  \"password\": \"%s\"\n}",
                                                     cp_->baseUrl().c_str(), kUrlPassword));
    // The engine's config file holds only its credentials; the first test's list of entries has no
    // name for it.
    write(joinPath(config, "gost-api.json"),
          strprintf(R"({"api":{"addr":"127.0.0.1:18081","auth":{"username":"%s","password":"%s"}}})",
                    kEngineUser, kEnginePassword));

    sources_.logDir = logs;
    sources_.installDir = install;
    sources_.clientConfigPath = joinPath(config, "client.json");
    sources_.engineConfigPath = joinPath(config, "gost-api.json");
    // The fake daemon's address is what lets the bundle hold a status and a self-check; the second
    // test resets the server to make that address unreachable.
    sources_.daemonBase = daemon_->baseUrl();
    sources_.cred = {cp_->baseUrl(), kToken, "user@example.com"};
    // Only the typed password is listed as an extra secret; the token arrives through cred, and
    // the engine and URL passwords are not listed at all yet must still be removed.
    sources_.secrets = {kPassword};
    sources_.autostartCommand = "\"C:\\Tarnel\\tarnel-gui.exe\"";
    sources_.guiVersion = "1.0.13";
    sources_.osVersion = "Windows 10.0.19045";
    // A fixed export time, which the README has to show as 2026-12-18 09:38:57.
    sources_.exportedAt = {2026, 12, 18, 9, 38, 57};
  }

  static void write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(platform::writeFile(path, bytes, 0644).ok()) << path;
  }

  platform::testing::TempDir dir_{"tarnel-diagnostics"};
  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::unique_ptr<testsupport::HttpServer> daemon_;
  diagnosticsSources sources_;
};

TEST_F(Diagnostics, ALoggedInClientsBundleHoldsEverythingButItsSecrets) {
  auto bundle = buildDiagnostics(sources_);
  ASSERT_TRUE(bundle.ok()) << bundle.error().text();
  auto entries = entriesOf(*bundle);
  std::vector<std::string> names;
  for (const auto& [name, content] : entries) names.push_back(name);
  // std::map keeps names in byte order, so the expected list is sorted. daemon-status.json is
  // there because the daemon answered, and there are no entries for gui.log.1 and update.log,
  // which do not exist.
  EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "client.json", "daemon-status.json",
                                             "logs/gui.log", "logs/install.log", "logs/tarneld.log",
                                             "self-check.txt", "settings.txt", "versions.txt"}));

  for (const std::string& form : forbiddenForms()) {
    EXPECT_FALSE(holds(*bundle, form)) << "the raw zip holds " << form;
    for (const auto& [name, content] : entries)
      EXPECT_FALSE(holds(content, form)) << name << " holds " << form;
  }

  // What is no secret is all there.
  EXPECT_TRUE(holds(entries["logs/gui.log"], "已拉起 /opt/tarnel/tarneld pid=42"));
  // Only the secret's value becomes [removed]; the URL and the rest of the line stay.
  EXPECT_TRUE(holds(entries["logs/gui.log"], "tunnels?token=[removed] failed"));
  EXPECT_TRUE(holds(entries["logs/tarneld.log"], "Authorization: Basic [removed]"));
  // The whole userinfo, user name included, is replaced, leaving the host and port.
  EXPECT_TRUE(holds(entries["logs/tarneld.log"], "https://[removed]@proxy.example:8080"));
  EXPECT_EQ(entries["logs/install.log"], "2026-12-18 08:59:00 [v1.0.13] 已安装\r\n");
  EXPECT_TRUE(holds(entries["client.json"], cp_->baseUrl()));
  EXPECT_TRUE(holds(entries["daemon-status.json"], "\"logged_in\": true"));
  // The status JSON is rewritten with a space after each colon, and its message keeps everything
  // but the token it leaked.
  EXPECT_TRUE(holds(entries["daemon-status.json"], "上报失败: token [removed] 被拒绝"));
  // Self-check lines are compared in CRLF form, built from the same formats with tunnel 7's name,
  // its protocol in capitals and its access address.
  EXPECT_TRUE(holds(entries["self-check.txt"],
                    crlf(strprintf(texts::kReportHeader, "rdp", "TCP", "127.0.0.1:20001"))));
  EXPECT_TRUE(holds(entries["self-check.txt"], crlf(strprintf(texts::kReportLocalOk, "127.0.0.1:3389"))));
  EXPECT_TRUE(holds(entries["self-check.txt"], "节点端口：")) << entries["self-check.txt"];
  EXPECT_TRUE(holds(entries["versions.txt"], "tarnel-gui：1.0.13\r\n"));
  EXPECT_TRUE(holds(entries["versions.txt"], "Windows 10.0.19045"));
  EXPECT_TRUE(holds(entries["settings.txt"], "C:\\Tarnel\\tarnel-gui.exe"));
  const std::string& readme = entries["README.txt"];
  for (const char* listed : {"logs/gui.log", "logs/tarneld.log", "daemon-status.json", "self-check.txt"}) {
    EXPECT_TRUE(holds(readme, listed)) << listed;
  }
  EXPECT_TRUE(holds(readme, "2026-12-18 09:38:57"));
  EXPECT_TRUE(holds(readme, "[removed]（共 ")) << readme;
  // The logs that are not there are named with the reason.
  EXPECT_TRUE(holds(readme, "logs/gui.log.1")) << readme;
  EXPECT_TRUE(holds(readme, "logs/update.log")) << readme;
}

TEST_F(Diagnostics, WithoutTheDaemonOrAnyLogTheBundleSaysSo) {
  daemon_.reset();  // nobody answers there any more
  sources_.logDir = joinPath(dir_.path(), "nowhere");
  // The installation folder is the same missing folder, so install.log and update.log are absent
  // as well.
  sources_.installDir = sources_.logDir;
  sources_.clientConfigPath = joinPath(sources_.logDir, "client.json");
  auto bundle = buildDiagnostics(sources_);
  ASSERT_TRUE(bundle.ok()) << bundle.error().text();
  auto entries = entriesOf(*bundle);
  // With no answer from the daemon there is no JSON status; daemon-status.txt carries the
  // unreachable message instead, matched only by its fixed head because its arguments are not
  // known here.
  EXPECT_EQ(entries.count("daemon-status.json"), 0u);
  EXPECT_EQ(entries.count("client.json"), 0u);
  EXPECT_TRUE(holds(entries["daemon-status.txt"], head(texts::kStatusUnreachable)));
  EXPECT_TRUE(holds(entries["self-check.txt"], head(texts::kSelfCheckNoTunnels)));
  const std::string& readme = entries["README.txt"];
  for (const char* log :
       {"logs/gui.log", "logs/gui.log.1", "logs/tarneld.log", "logs/update.log", "logs/install.log"}) {
    // Each missing log gets a row indented by two spaces with its name padded to 20 columns, built
    // here with the same format.
    EXPECT_TRUE(holds(readme, strprintf("  %-20s ", log))) << log << " in\n" << readme;
  }
  EXPECT_TRUE(holds(readme, "没有这个文件")) << readme;
}

TEST_F(Diagnostics, ALongLogKeepsItsNewestWholeLines) {
  std::string log;
  // 500 lines of 42 bytes each, 21000 bytes, against a 1000-byte cap: at most 23 whole lines (966
  // bytes) can fit.
  for (int i = 0; i < 500; ++i) log += strprintf("2026/12/18 09:00:00 [tarnel-gui] line %03d\n", i);
  write(joinPath(sources_.logDir, "gui.log"), log);
  sources_.logCap = 1000;
  auto bundle = buildDiagnostics(sources_);
  ASSERT_TRUE(bundle.ok()) << bundle.error().text();
  auto entries = entriesOf(*bundle);
  const std::string& kept = entries["logs/gui.log"];
  EXPECT_LE(kept.size(), 1000u);
  // rfind at position 0 checks that the kept text starts with a line's date, so the cut never
  // falls inside a line.
  EXPECT_EQ(kept.rfind("2026/12/18", 0), 0u) << "begins with a whole line: " << kept.substr(0, 40);
  EXPECT_TRUE(kept.ends_with("line 499\n"));
  EXPECT_TRUE(holds(entries["README.txt"], "只收入最后")) << entries["README.txt"];
}

// Written whole or not at all: nothing stays at the path, nor beside it, after a failure.
TEST_F(Diagnostics, SavingLeavesTheWholeBundleOrNothing) {
  const std::string good = joinPath(dir_.path(), "tarnel-diagnostics-20261218-093857.zip");
  ASSERT_TRUE(saveDiagnostics(good, "bundle bytes").ok());
  auto saved = platform::readFile(good);
  ASSERT_TRUE(saved.ok() && saved->exists);
  EXPECT_EQ(saved->bytes, "bundle bytes");
  // A successful save leaves no .part file beside its target.
  EXPECT_FALSE(platform::fileSize(good + ".part"));

  const std::string folder = joinPath(dir_.path(), "a-folder");
  ASSERT_TRUE(platform::createDirectories(folder, 0755).ok());
  // Two targets that cannot be written: a file inside a folder that does not exist, and a path
  // that is an existing folder.
  for (const std::string& path : {joinPath(joinPath(dir_.path(), "missing"), "x.zip"), folder}) {
    Status s = saveDiagnostics(path, "bundle bytes");
    ASSERT_FALSE(s.ok()) << path;
    // The error text has to begin with the export-write-failed text; any detail may follow it.
    EXPECT_EQ(s.error().text().rfind(texts::kExportWriteFailed, 0), 0u) << s.error().text();
    EXPECT_FALSE(platform::fileSize(path + ".part")) << path;
  }
  EXPECT_FALSE(platform::fileSize(joinPath(joinPath(dir_.path(), "missing"), "x.zip")));
  // The time is packed as yyyymmdd-hhmmss with zero padding: 2026-01-02 03:04:05 gives
  // 20260102-030405.
  EXPECT_EQ(diagnosticsFileName({2026, 1, 2, 3, 4, 5}), "tarnel-diagnostics-20260102-030405.zip");
}

}  // namespace
}  // namespace tarnel::gui
