/*
 * Checks the self-update against a local test HTTP server and plain inputs. It covers the manifest
 * address and decoding, which addresses may serve updates, what manual and automatic checks show,
 * the digest rule, installer paths and the folder sweep, and downloads with progress, caps and
 * failures. The Downloads fixture serves one payload in several ways inside a temporary folder,
 * and its last test drives downloadVerifyAndLaunch with fake dialog and launch steps. The expected
 * texts assume appVersion reads "1.0.13" in the test build.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "base/strings.h"
#include "client/gui/notice.h"
#include "client/gui/texts.h"
#include "client/gui/update.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"
#include "testsupport/http_server.h"

namespace tarnel::gui {
namespace {

using testsupport::HttpServer;
using testsupport::ServerRequest;
using testsupport::ServerResponse;

// Also records the request target the server saw, so the time stamp in it can be checked.
TEST(Manifest, AddressDecodingAndFailures) {
  EXPECT_EQ(manifestURL("https://api.example.com//", 1700000000),
            "https://api.example.com/dl/latest.json?t=1700000000");

  std::mutex mu;
  std::string target;
  // The unknown "extra" key must not make the decode fail.
  ServerResponse answer = ServerResponse::json(
      200, R"({"Version":"1.0.14","url":"https://h/dl/tarnel-setup.exe","sha256":"ABCDEF","extra":1})");
  auto server = HttpServer::start([&](const ServerRequest& r) {
                  std::lock_guard lock(mu);
                  target = r.target;
                  return answer;
                }).value();
  // Taken before the request, so the stamp in the target is bounded from below.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A trailing slash on the base must not double the slash before "dl".
  auto info = checkUpdate(server->baseUrl() + "/");
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->Version, "1.0.14");  // keys match regardless of letter case
  EXPECT_EQ(info->URL, "https://h/dl/tarnel-setup.exe");
  EXPECT_EQ(info->SHA256, "ABCDEF");
  EXPECT_EQ(info->Notes, "");  // missing keys leave their fields empty
  EXPECT_EQ(info->Published, "");
  {
    std::lock_guard lock(mu);
    ASSERT_TRUE(target.starts_with("/dl/latest.json?t=")) << target;
    // The stamp is whatever follows the only "=" in the target. The 60 s of slack covers a slow
    // run.
    const long long stamp = std::stoll(target.substr(target.find('=') + 1));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 60);
  }

  // Reassigning answer changes what the same running server sends next. A 404 must give the
  // kManifestHttp text with that status.
  answer = ServerResponse::json(404, "{}");
  auto missing = checkUpdate(server->baseUrl());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), strprintf(texts::kManifestHttp, 404));

  // A cut-off body must fail the decode rather than yield empty fields.
  answer = ServerResponse::json(200, R"({"version":)");
  EXPECT_FALSE(checkUpdate(server->baseUrl()).ok());

  server.reset();
  // With the server gone, loopback port 1 passes updatesMayComeFrom, but the connection itself
  // fails.
  EXPECT_FALSE(checkUpdate("http://127.0.0.1:1").ok());
}

// Over plain http anyone on the way could hand over a manifest and an installer whose
// digest matches it; only this machine (the tests) may serve updates without TLS.
TEST(Manifest, UpdatesComeOnlyOverHttps) {
  // The scheme matches in any letter case, a port or path may follow the host, and user info
  // before "@" is skipped.
  for (const char* allowed : {"https://api.example.com", "HTTPS://x", "http://127.0.0.1:8080/dl", "http://localhost/",
                              "http://[::1]:9/x", "http://u@127.1.2.3"}) {
    EXPECT_TRUE(updatesMayComeFrom(allowed)) << allowed;
  }
  // Each refusal hits one rule: a remote host, a loopback-looking prefix of a longer name, another
  // first octet, user info hiding the real host, another scheme, no scheme, and the empty string.
  for (const char* refused : {"http://api.example.com", "http://127.0.0.1.evil.example/", "http://128.0.0.1",
                              "http://127.0.0.1@evil.example/", "ftp://127.0.0.1/", "api.example.com", ""}) {
    EXPECT_FALSE(updatesMayComeFrom(refused)) << refused;
  }
  // A plain-http service is not even asked.
  auto plain = checkUpdate("http://cp.example");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().text(), strprintf(texts::kNotHttps, "http://cp.example"));

  // A newer release whose installer lies behind plain http is not offered.
  std::string url = "http://downloads.example/tarnel-setup.exe";
  // The handler reads url on every request, so changing url below changes the next manifest.
  auto server = HttpServer::start([&](const ServerRequest&) {
                  return ServerResponse::json(200, R"({"version":"9.0.0","url":")" + url + R"("})");
                }).value();
  // Version 9.0.0 is newer than appVersion, so its plain-http installer URL is checked and
  // refused.
  auto offered = checkUpdate(server->baseUrl());
  ASSERT_FALSE(offered.ok());
  EXPECT_EQ(offered.error().text(), strprintf(texts::kNotHttps, url.c_str()));
  url = "https://downloads.example/tarnel-setup.exe";
  EXPECT_TRUE(checkUpdate(server->baseUrl()).ok());
}

TEST(Manifest, WhatACheckShows) {
  // The installer URL here is plain http, which checkOutcome never looks at. Only checkUpdate
  // refuses such URLs.
  const updateInfo release{"1.0.14", "http://h/dl/tarnel-setup.exe", "", "修复若干问题\n提升稳定性", ""};
  for (bool manual : {true, false}) {
    updateOutcome offered = checkOutcome(release, manual);
    EXPECT_FALSE(offered.box) << manual;
    ASSERT_TRUE(offered.offer) << manual;  // asked in both modes
    EXPECT_EQ(newVersionQuestion(*offered.offer),
              strprintf(texts::kNewVersionQuestion, "1.0.14", "1.0.13", "修复若干问题\n提升稳定性"));
  }

  struct Case {
    Result<updateInfo> fetched;
    bool manual;
    std::optional<notice> box;
  };
  auto announced = [](std::string version) {
    updateInfo info;
    info.Version = std::move(version);
    return info;
  };
  const std::string upToDate = texts::kUpToDate + std::string("1.0.13");
  // No case may give an offer. Each box is the notice expected, if any.
  const Case cases[] = {
      {Error("dial tcp: refused"), true,
       notice{boxIcon::Warning, texts::kUpdateCheckTitle, texts::kUpdateCheckFailed + std::string("dial tcp: refused")}},
      {Error("dial tcp: refused"), false, std::nullopt},
      {announced("1.0.13"), true, notice{boxIcon::Information, texts::kUpdateCheckTitle, upToDate}},
      {announced("1.0.13"), false, std::nullopt},
      // An older release is never offered.
      {announced("1.0.12"), true, notice{boxIcon::Information, texts::kUpdateCheckTitle, upToDate}},
      {announced("1.0.13-hotfix"), false, std::nullopt},
      {announced(""), true, notice{boxIcon::Information, texts::kUpdateCheckTitle, upToDate}},
      {announced("V9.0.0"), false, std::nullopt},  // reads as 0.0.0
  };
  for (const Case& c : cases) {
    const std::string what = c.fetched ? c.fetched->Version : c.fetched.error().text();
    updateOutcome outcome = checkOutcome(c.fetched, c.manual);
    EXPECT_FALSE(outcome.offer) << what;
    ASSERT_EQ(outcome.box.has_value(), c.box.has_value()) << what << " manual=" << c.manual;
    if (!c.box) continue;
    EXPECT_EQ(outcome.box->icon, c.box->icon) << what;
    EXPECT_EQ(outcome.box->title, c.box->title) << what;
    EXPECT_EQ(outcome.box->text, c.box->text) << what;
  }
}

// Letter case is ignored but length is not: a 63-character prefix of the right digest fails.
TEST(Manifest, DigestMatchRule) {
  const std::string digest = platform::sha256Hex("installer");
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(sha256Matches(digest, digest));
  EXPECT_TRUE(sha256Matches(digest, upper));
  EXPECT_FALSE(sha256Matches(digest, ""));  // a manifest without "sha256" never matches
  EXPECT_FALSE(sha256Matches("", ""));
  EXPECT_FALSE(sha256Matches(digest, digest.substr(0, 63)));
  EXPECT_FALSE(sha256Matches(digest, platform::sha256Hex("other")));
}

// Not the root of %TEMP%, where anyone's program may wait for the name to appear.
TEST(Manifest, InstallerPathStaysInTheUsersUpdatesFolder) {
  const std::string updates =
      platform::joinPath(platform::joinPath(platform::localAppDataDir(), "Tarnel"), "updates");
  EXPECT_EQ(updatesDir(), updates);
  EXPECT_EQ(installerPath("1.0.14"), platform::joinPath(updates, "tarnel-setup-1_0_14.exe"));
  // Separators, "..", a drive letter and a colon must all be neutralised. Each result must sit
  // directly in updates with no ".." left.
  for (const char* hostile : {"1.0.14/../../evil", "..\\..\\evil", "C:\\evil", "1:stream"}) {
    const std::string path = installerPath(hostile);
    EXPECT_EQ(platform::dirName(path), updates) << hostile;
    EXPECT_EQ(path.find(".."), std::string::npos) << hostile;
  }
}

TEST(Manifest, PreparingTheUpdatesFolderRemovesOlderInstallers) {
  platform::testing::TempDir dir("tarnel-updates");
  const std::string folder = platform::joinPath(dir.path(), "updates");
  const std::string next = platform::joinPath(folder, "tarnel-setup-1_0_15.exe");
  // The first call must create the missing folder. The second call below runs with files in place.
  ASSERT_TRUE(prepareUpdatesDir(next).ok());  // creates the folder
  // The 1_0_15 installer is the one being kept. notes.txt and tarnel-setup.log fail the prefix or
  // suffix rule, so they must survive.
  for (const char* name : {"tarnel-setup-1_0_14.exe", "tarnel-setup-1_0_15.exe", "notes.txt", "tarnel-setup.log"}) {
    ASSERT_TRUE(platform::writeFile(platform::joinPath(folder, name), name, 0644).ok());
  }
  ASSERT_TRUE(prepareUpdatesDir(next).ok());
  EXPECT_FALSE(platform::readFile(platform::joinPath(folder, "tarnel-setup-1_0_14.exe"))->exists);
  for (const char* kept : {"tarnel-setup-1_0_15.exe", "notes.txt", "tarnel-setup.log"}) {
    EXPECT_TRUE(platform::readFile(platform::joinPath(folder, kept))->exists) << kept;
  }
}

// A download server: "/file" the payload with its length, "/chunked" without one,
// "/moved" a redirect to "/file", anything else 404.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed, varied byte pattern, so a lost or misplaced piece changes the content and the
    // digest.
    for (std::size_t i = 0; i < payload_.size(); ++i) payload_[i] = static_cast<char>((i * 7919) >> 3);
    server_ = HttpServer::start([this](const ServerRequest& r) {
                if (r.path() == "/file") return ServerResponse::text(200, payload_);
                if (r.path() == "/moved") {
                  // As nginx and most CDNs answer: a small page beside the Location.
                  ServerResponse moved = ServerResponse::text(302, "<html><body>302 Found</body></html>");
                  moved.headers.emplace_back("Location", "/file");
                  return moved;
                }
                if (r.path() == "/chunked") {
                  ServerResponse answer = ServerResponse::text(200, payload_);
                  answer.chunked = true;
                  return answer;
                }
                return ServerResponse::text(404, "no such file");
              }).value();
  }

  std::string url(const char* path) const { return server_->baseUrl() + path; }
  std::string file(const char* name) const { return platform::joinPath(dir_.path(), name); }
  std::string contents(const std::string& path) const { return platform::readFile(path)->bytes; }

  // Four whole pieces plus 100 bytes makes 1048676 bytes, so the last piece is short.
  std::string payload_ = std::string(4 * kDownloadPiece + 100, '\0');
  std::unique_ptr<HttpServer> server_;
  // Its own folder: parallel test processes may run this fixture at the same address.
  platform::testing::TempDir dir_{"tarnel-download"};
};

TEST_F(Downloads, StreamsToDiskWithProgressPerWholePercent) {
  const std::string path = file("setup.exe");
  // A larger file already at the path shows that the download truncates it rather than writing
  // over it in place.
  ASSERT_TRUE(platform::writeFile(path, std::string(10 * kDownloadPiece, 'x'), 0644).ok());  // overwritten
  for (const char* source : {"/file", "/moved"}) {
    std::vector<int> seen;
    // Each report is the whole part of written*100/1048676. Pieces end at 262144, 524288, 786432
    // and 1048576 bytes, giving 24, 49, 74 and 99. The last 100 bytes give 100, and the closing
    // report gives 100 again. The redirect must report exactly the same.
    Status done = downloadFile(url(source), path, [&](int percent) { seen.push_back(percent); });
    ASSERT_TRUE(done.ok()) << source << ": " << done.error().text();
    EXPECT_EQ(contents(path), payload_) << source;
    // One report per piece written, whenever the whole percent moved, then the final 100.
    EXPECT_EQ(seen, (std::vector<int>{24, 49, 74, 99, 100, 100})) << source;
  }
  auto digest = fileSHA256(path);
  ASSERT_TRUE(digest.ok()) << digest.error().text();
  EXPECT_EQ(*digest, platform::sha256Hex(payload_));
}

TEST_F(Downloads, WithoutALengthOnlyTheEndIsReported) {
  std::vector<int> seen;
  const std::string path = file("setup.exe");
  // A chunked answer carries no length, so no percent is known before the end.
  ASSERT_TRUE(downloadFile(url("/chunked"), path, [&](int percent) { seen.push_back(percent); }).ok());
  EXPECT_EQ(seen, std::vector<int>{100});
  EXPECT_EQ(contents(path), payload_);
}

// A server that sends no length could otherwise fill the disk.
TEST_F(Downloads, AreCappedAnnouncedOrNot) {
  const std::string path = file("setup.exe");
  ASSERT_TRUE(platform::writeFile(path, "older attempt", 0644).ok());
  const std::int64_t cap = kDownloadPiece;  // below the payload's size
  // The announced length is above cap, so the download is refused before the file is touched.
  Status announced = downloadFile(url("/file"), path, nullptr, cap);
  ASSERT_FALSE(announced.ok());
  const std::string tooLarge = strprintf(texts::kDownloadTooLarge, static_cast<long long>(cap));
  EXPECT_EQ(announced.error().text(), tooLarge);
  EXPECT_EQ(contents(path), "older attempt") << "refused before a byte was written";
  // Without a length, the cap is only noticed while streaming, yet the error text is the same.
  Status streamed = downloadFile(url("/chunked"), path, nullptr, cap);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().text(), tooLarge);
  // A cap equal to the payload size lets it through, so the limit is inclusive.
  EXPECT_TRUE(downloadFile(url("/chunked"), path, nullptr, static_cast<std::int64_t>(payload_.size())).ok());
  EXPECT_EQ(contents(path), payload_);
}

TEST_F(Downloads, FailuresKeepWhatWasThere) {
  const std::string path = file("setup.exe");
  ASSERT_TRUE(platform::writeFile(path, "older attempt", 0644).ok());
  std::vector<int> seen;
  auto progress = [&](int percent) { seen.push_back(percent); };

  // A 404 gives the kDownloadHttp text and leaves the earlier file as it was.
  Status missing = downloadFile(url("/gone"), path, progress);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), strprintf(texts::kDownloadHttp, 404));
  EXPECT_EQ(contents(path), "older attempt");

  // The download fails when the path's folder does not exist.
  EXPECT_FALSE(downloadFile(url("/file"), file("no-such-folder/setup.exe"), progress).ok());
  server_.reset();
  EXPECT_FALSE(downloadFile("http://127.0.0.1:1/file", path, progress).ok());
  EXPECT_TRUE(seen.empty());

  // Hashing a file that does not exist is an error, not an empty digest.
  EXPECT_FALSE(fileSHA256(file("never-written.exe")).ok());
}

// The worker against the download server: what the dialog sees and whether the installer starts.
TEST_F(Downloads, WorkerStartsOnlyAVerifiedInstaller) {
  struct Case {
    const char* source;
    std::string sha256;
    Status launchResult;
    std::string error;  // empty: success
  };
  std::string upper = platform::sha256Hex(payload_);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-case digest starts the installer, and a wrong or empty digest is a checksum
  // mismatch. A 404 is wrapped with kDownloadFailed, and a failing launch with
  // kInstallerStartFailed.
  const Case cases[] = {
      {"/file", upper, {}, ""},
      {"/file", platform::sha256Hex("another installer"), {}, texts::kChecksumMismatch},
      {"/file", "", {}, texts::kChecksumMismatch},
      {"/gone", upper, {}, texts::kDownloadFailed + strprintf(texts::kDownloadHttp, 404)},
      {"/file", upper, Error("access denied"), texts::kInstallerStartFailed + std::string("access denied")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels, launched;
    bool changedBeforeItStarted = false;
    updateSteps steps;
    steps.progress = [&](int, const std::string& label) { labels.push_back(label); };
    steps.label = [&](const std::string& label) { labels.push_back(label); };
    // Tries to overwrite the installer at the moment it is launched and records whether the write
    // went through.
    steps.launch = [&](const std::string& installer) {
      launched.push_back(installer);
      changedBeforeItStarted = platform::writeFile(installer, "swapped", 0644).ok();
      return c.launchResult;
    };
    // Every case uses the same path, so each download replaces the previous case's file.
    const std::string path = file("tarnel-setup-1_0_14.exe");
    Status done = downloadVerifyAndLaunch({"1.0.14", url(c.source), c.sha256, "", ""}, path, steps);
    // Only a verified installer is started, so a failed start means it was verified.
    const bool verified = c.error.empty() || !c.launchResult.ok();
    if (!c.error.empty()) {
      ASSERT_FALSE(done.ok()) << c.source << " " << c.sha256;
      EXPECT_EQ(done.error().text(), c.error);
    } else {
      ASSERT_TRUE(done.ok()) << done.error().text();
    }
    EXPECT_EQ(launched, verified ? std::vector<std::string>{path} : std::vector<std::string>{}) << c.error;
    if (verified) {
      // Where HeldFile refuses writers, the overwrite must fail. Elsewhere it must succeed.
      EXPECT_NE(changedBeforeItStarted, platform::HeldFile::kRefusesWriters) << "the checked file is held until it starts";
      // The last two labels must be the 100 percent download step, then the verified label.
      EXPECT_EQ(labels.back(), texts::kProgressVerified);
      EXPECT_EQ(labels.at(labels.size() - 2), strprintf(texts::kProgressDownloading, 100));
    }
  }
}

}  // namespace
}  // namespace tarnel::gui
