/*
 * Runs a real server twice, once with Content-Length and once without. Each time a 300000-byte
 * installer must come back whole, the manifest path must still answer 200, and missing names,
 * escapes from the folder and the bare prefix must all get 404.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/http.h"
#include "standins/controlplane/controlplane.h"

namespace tarnel::controlplane {
namespace {

TEST(ControlPlaneFiles, ServesInstallersBesideTheManifestWithOrWithoutLength) {
  const auto dir = std::filesystem::temp_directory_path() / "tarnel-cp-files-test";
  std::filesystem::create_directories(dir);
  const std::string installer(300000, 'M');
  ASSERT_TRUE(platform::writeFile((dir / "tarnel-setup.exe").string(), installer, 0644).ok());
  // A file one level above the served folder, which the "../" requests must not reach.
  ASSERT_TRUE(platform::writeFile((dir.parent_path() / "outside.txt").string(), "secret", 0644).ok());
  auto http = platform::newHttpClient({std::chrono::seconds(15), 1 << 20});

  for (bool withoutLength : {false, true}) {
    Options options;
    options.seed = R"({"release":{"version":"1.0.14","url":"u","sha256":"s"}})";
    options.filesDir = dir.string();
    options.filesWithoutLength = withoutLength;
    auto cp = ControlPlane::start(options).value();
    auto get = [&](const std::string& path) { return http->send({"GET", cp->baseUrl() + path, {}, ""}).value(); };

    auto file = get("/dl/tarnel-setup.exe");
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == installer) << file.body.size();
    // In the chunked run the answer carries no Content-Length at all, so the header reads back
    // empty.
    EXPECT_EQ(file.header("Content-Length"), withoutLength ? "" : "300000");
    EXPECT_EQ(get("/dl/latest.json?t=1").status, 200);  // the manifest is still the service's
    // "/dl/" leaves an empty name, which counts as not found rather than as a listing.
    for (const char* missing : {"/dl/nothing.exe", "/dl/../outside.txt", "/dl/..%2Foutside.txt", "/dl/"}) {
      EXPECT_EQ(get(missing).status, 404) << missing;
    }
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove(dir.parent_path() / "outside.txt");
}

}  // namespace
}  // namespace tarnel::controlplane
