// The installed client finds a newer release on its service and, with the user's
// yes, updates itself: download, verification, the installer's upgrade mode, and
// the new GUI started from the install directory. The newer release is this build
// calling itself TARNEL_NEXT_VERSION. Owns the daemon's fixed port while it runs.
#include <windows.h>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/texts.h"
#include "installer/texts.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/http.h"
#include "standins/controlplane/controlplane.h"
#include "tests/gui/desktop.h"
#include "tests/installer/setup_harness.h"

namespace tarnel::setuptest {
namespace {

using namespace std::chrono_literals;
using guitest::waitUntil;

class SelfUpdate : public SetupProgram {
 protected:
  void SetUp() override {
    SetupProgram::SetUp();
    const std::string served = dir_ + "\\served";
    ASSERT_TRUE(platform::createDirectories(served, 0755).ok());
    installer_ = readBytes(inBuild("tests/installer/tarnel-setup-next.exe"));
    ASSERT_FALSE(installer_.empty());
    ASSERT_TRUE(platform::writeFile(served + "\\tarnel-setup.exe", installer_, 0644).ok());
    controlplane::Options options;
    options.filesDir = served;
    auto cp = controlplane::ControlPlane::start(options);
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    ASSERT_TRUE(platform::createDirectories(appData() + "\\Tarnel", 0755).ok());
    ASSERT_TRUE(platform::writeFile(clientJson(), "{\"server\": \"" + cp_->baseUrl() + "\"}", 0644).ok());
  }

  void TearDown() override {
    platform::killByImageName(TARNEL_NEXT_SETUP_EXE);
    SetupProgram::TearDown();
  }

  // The release manifest the service answers with from now on.
  void announce(const jsonx::Json& manifest) {
    static const auto http = platform::newHttpClient();
    const jsonx::Json fault = {{"path", "/dl/latest.json"}, {"status", 200}, {"body", manifest.dump()}};
    auto answer = http->send({"POST", cp_->baseUrl() + "/_admin/fault", {}, fault.dump()});
    ASSERT_TRUE(answer.ok() && answer->status == 200) << (answer ? answer->body : answer.error().text());
  }

  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::string installer_;
};

TEST_F(SelfUpdate, TheAutomaticCheckReplacesTheInstalledClientWithTheNewerRelease) {
  std::string digest = platform::sha256Hex(installer_);
  for (char& c : digest) c = char(std::toupper(static_cast<unsigned char>(c)));  // either letter case counts
  announce({{"version", TARNEL_NEXT_VERSION},
            {"url", cp_->baseUrl() + "/dl/tarnel-setup.exe"},
            {"sha256", digest},
            {"notes", "修复若干问题"},
            {"published", "2026-12-01"}});
  const std::string app = dir_ + "\\app";
  Outcome installed = runSetup({"-quiet", "-dir", app});
  ASSERT_EQ(installed.code, 0) << installed.output;
  const std::string config = readBytes(clientJson());

  platform::SpawnOptions options;
  options.program = app + "\\tarnel-gui.exe";
  options.workingDir = app;
  options.detached = true;
  auto gui = platform::spawn(options);
  ASSERT_TRUE(gui.ok()) << gui.error().text();
  const int first = (*gui)->pid();
  answerBox(first, gui::texts::kNewVersionTitle,
            strprintf(gui::texts::kNewVersionQuestion, TARNEL_NEXT_VERSION, "1.0.13", "修复若干问题"), IDYES);

  ASSERT_TRUE(waitUntil([&] { return !platform::processAlive(first); }, 60s)) << "the GUI hands over and ends";
  auto code = (*gui)->wait();
  ASSERT_TRUE(code.ok()) << code.error().text();
  // Its own exit (0), or the installer's end of it (1) when that came first.
  EXPECT_TRUE(*code == 0 || *code == 1) << *code;
  EXPECT_TRUE(readBytes(localAppData() + "\\Tarnel\\updates\\" TARNEL_NEXT_SETUP_EXE) == installer_)
      << "downloaded whole, into the user's own updates folder";
  EXPECT_FALSE(fileExists(temp() + "\\" TARNEL_NEXT_SETUP_EXE));

  // The installer's upgrade mode: the new programs, its line in update.log, the GUI again.
  const int again = runningFrom(app, "tarnel-gui.exe");
  ASSERT_NE(again, 0) << "the new GUI runs from the install directory";
  // Written once the new GUI has proved to run, after the old files are gone.
  std::string log;
  const std::string upgraded =
      " [v" TARNEL_NEXT_VERSION "] " + std::string(installer::texts::kUpgradedLog) + TARNEL_NEXT_VERSION "\r\n";
  EXPECT_TRUE(waitUntil([&] { return (log = readBytes(app + "\\update.log")).find(upgraded) != std::string::npos; }, 30s))
      << log;
  for (const char* name : {"tarneld.exe", "tarnel-gui.exe", "gost.exe", "README.txt"}) {
    EXPECT_FALSE(fileExists(app + "\\" + name + ".old")) << name;
  }
  EXPECT_TRUE(readBytes(app + "\\tarnel-gui.exe") == readBytes(inBuild("tests/installer/tarnel-gui-next.exe")));
  EXPECT_EQ(readBytes(clientJson()), config);
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = guitest::topWindow(DWORD(again), "", gui::texts::kWindowTitle)) != nullptr; }, 60s));
  EXPECT_TRUE(waitUntil([&] { return guitest::childWithText(window, "v" TARNEL_NEXT_VERSION) != nullptr; }));
}

}  // namespace
}  // namespace tarnel::setuptest
