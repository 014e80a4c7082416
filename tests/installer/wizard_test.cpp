// The wizard of tarnel-setup.exe driven through its window like a user.
#include <windows.h>

#include "base/strings.h"
#include "client/state/texts.h"
#include "installer/texts.h"
#include "platform/files.h"
#include "platform/process.h"
#include "standins/controlplane/controlplane.h"
#include "testsupport/http_server.h"
#include "tests/gui/desktop.h"
#include "tests/installer/setup_harness.h"

namespace tarnel::setuptest {
namespace {

using namespace std::chrono_literals;
using guitest::childWithText;
using guitest::waitUntil;

// The title the wizard's top window is found by, here and in the boxes' owner search.
constexpr const char* kTitle = installer::texts::kWizardTitle;

// After open(), window_ is the wizard, server_ and dir_edit_ its two edit boxes, and start_ its
// start button. fill and status need open() first.
class WizardWindow : public SetupProgram {
 protected:
  // Starts the wizard and fills in the address and the directory.
  void open(const std::vector<std::string>& args) {
    setup_ = startSetup(args);
    ASSERT_NE(setup_, nullptr);
    // Matches the setup's pid and this title with no class given, polling for up to a minute while
    // the window appears.
    ASSERT_TRUE(waitUntil([&] { return (window_ = guitest::topWindow(DWORD(setup_->pid()), "", kTitle)) != nullptr; }, 60s));
    auto edits = guitest::children(window_, "Edit");
    // Exactly two edit boxes are expected: the first the server address, the second the directory.
    // Adding an edit box to the form would break this order.
    ASSERT_EQ(edits.size(), 2u);
    server_ = edits[0];
    dir_edit_ = edits[1];
    // The start button is found by its label.
    start_ = childWithText(window_, installer::texts::kStart);
    ASSERT_NE(start_, nullptr);
  }

  // Both fields are set each time, so every attempt below states the whole form.
  void fill(const std::string& server, const std::string& dir) {
    guitest::setText(server_, server);
    guitest::setText(dir_edit_, dir);
  }

  // The status label is found by text alone: the first child whose text begins with one of these
  // prefixes. It returns an empty string when none matches.
  std::string status() {
    for (const char* prefix : {installer::texts::kReady, installer::texts::kChecking, installer::texts::kServiceOk,
                               installer::texts::kUnreachable, installer::texts::kInstallFailedStatus}) {
      if (HWND label = childWithText(window_, prefix, true)) return guitest::textOf(label);
    }
    return "";
  }

  std::unique_ptr<Started> setup_;
  HWND window_ = nullptr, server_ = nullptr, dir_edit_ = nullptr, start_ = nullptr;
};

TEST_F(WizardWindow, OpensWithTheConfiguredAddressAndTheDefaultDirectory) {
  ASSERT_TRUE(platform::createDirectories(appData() + "\\Tarnel", 0755).ok());
  // The stored address has blanks around it; the field must show it trimmed.
  ASSERT_TRUE(platform::writeFile(clientJson(), "{\"server\": \" https://svc.example \"}", 0644).ok());
  open({"-noreg"});  // without -quiet, -nolaunch or -upgrade still the wizard
  EXPECT_EQ(guitest::textOf(server_), "https://svc.example");
  // With no -dir, the default folder is Tarnel under the local app data folder.
  EXPECT_EQ(guitest::textOf(dir_edit_), localAppData() + "\\Tarnel");
  EXPECT_EQ(status(), installer::texts::kReady);
  shot("wizard");

  // Blanks are no address, and no directory.
  fill("   ", "C:\\x");
  guitest::click(start_);
  answerBox(setup_->pid(), installer::texts::kBadServerTitle, state::texts::kServerEmpty, IDOK, "wizard-bad-address");
  fill("svc.example", " \u3000 ");  // the ideographic blank of a Chinese input method too
  guitest::click(start_);
  answerBox(setup_->pid(), installer::texts::kBadDirTitle, installer::texts::kEmptyDir, IDOK);
  // A relative folder would be wherever the installer runs.
  fill("svc.example", "\u3000Tarnel ");
  guitest::click(start_);
  answerBox(setup_->pid(), installer::texts::kBadDirTitle, strprintf(installer::texts::kRelativeDir, "Tarnel"), IDOK,
            "wizard-relative-dir");
  // After each refused form the start button is enabled again for another try.
  EXPECT_TRUE(IsWindowEnabled(start_));

  guitest::click(childWithText(window_, installer::texts::kQuit));
  EXPECT_EQ(setup_->wait(), 0);
  // Quitting from the form installs nothing, so the default folder never came into being.
  EXPECT_FALSE(fileExists(localAppData() + "\\Tarnel"));
}

TEST_F(WizardWindow, InstallsAfterAReachableServiceAndAsksToLaunch) {
  auto cp = controlplane::ControlPlane::start({});
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  const std::string dir = dir_ + "\\app";
  open({"-dir", dir});
  EXPECT_EQ(guitest::textOf(dir_edit_), dir);
  // The address has a blank before it and "// " after it. Both the final box and client.json show
  // plain baseUrl(), so the wizard trims both.
  fill(" " + (*cp)->baseUrl() + "// ", dir);
  guitest::click(start_);
  answerBox(setup_->pid(), installer::texts::kDoneTitle, strprintf(installer::texts::kDoneAsk, dir.c_str(), (*cp)->baseUrl().c_str()),
            IDNO, "wizard-done");
  // The wizard's own window is already gone while the final box waits for its answer.
  EXPECT_FALSE(IsWindow(window_)) << "the wizard closes before the final box";
  EXPECT_EQ(setup_->wait(), 0);
  expectInstalled(dir);
  EXPECT_EQ(readBytes(clientJson()), "{\n  \"server\": \"" + (*cp)->baseUrl() + "\"\n}");
  // One PowerShell run, the shortcuts of this install, since no -noshortcuts was given.
  EXPECT_EQ(powershellRuns().size(), 1u);
  // The registry's uninstall entry names the chosen folder.
  EXPECT_NE(uninstallEntry().find(dir), std::string::npos);
  EXPECT_EQ(guitest::processCount("tarnel-gui.exe"), 0) << "No starts nothing";
}

TEST_F(WizardWindow, AnUnreachableServiceAsksAndNoReturnsToTheForm) {
  const std::string dir = dir_ + "\\app";
  open({"-dir", dir});
  // Nothing listens on loopback port 1, so the health check ends in a connection error.
  fill("http://127.0.0.1:1", dir);
  guitest::click(start_);
  // The reason is the system's connection error: the question up to it, then its end.
  const std::string_view ask = installer::texts::kUnreachableAsk;
  // The format is filled with a 0x01 marker where the system's reason goes, then cut at it. What
  // remains is the exact text before the varying reason.
  std::string asked = strprintf(installer::texts::kUnreachableAsk, "http://127.0.0.1:1", "\x01");
  asked.resize(asked.find('\x01'));
  answerBox(setup_->pid(), installer::texts::kUnreachableTitle, asked, IDNO, "wizard-unreachable");
  // No sends the user back to the form, and the start button is enabled again once the check is
  // over.
  EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(start_) != FALSE; }));
  EXPECT_TRUE(status().starts_with(installer::texts::kUnreachable)) << status();
  EXPECT_FALSE(fileExists(dir)) << "nothing installed";
  // The question ends as the user's guide says.
  guitest::click(start_);
  HWND box = nullptr;
  // The second box is found as a standard dialog, class #32770, of the setup's process with the
  // unreachable title.
  ASSERT_TRUE(waitUntil([&] { return (box = guitest::topWindow(DWORD(setup_->pid()), "#32770", installer::texts::kUnreachableTitle)) != nullptr; }));
  // The part of the format after its last %s is the fixed ending, which must appear in the box's
  // static text.
  EXPECT_NE(guitest::staticTexts(box).find(ask.substr(ask.rfind("%s") + 2)), std::string::npos)
      << guitest::staticTexts(box);
  // Posting IDNO as a command closes the box as pressing No would.
  PostMessageW(box, WM_COMMAND, IDNO, 0);
  ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(start_) != FALSE; }));
  guitest::click(childWithText(window_, installer::texts::kQuit));
  EXPECT_EQ(setup_->wait(), 0);
}

// The failure path: the install refuses a folder with someone else's file in it; the
// status line and a box say which, and the wizard stays for another try.
TEST_F(WizardWindow, AFailedInstallIsShownAndTheWizardStays) {
  auto cp = controlplane::ControlPlane::start({});
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  const std::string dir = dir_ + "\\shared";
  ASSERT_TRUE(platform::createDirectories(dir, 0755).ok());
  // A gost.exe the installer did not put there. The install must refuse the folder and leave this
  // file's bytes as they are.
  ASSERT_TRUE(platform::writeFile(dir + "\\gost.exe", "someone's engine", 0644).ok());
  open({"-dir", dir});
  fill((*cp)->baseUrl(), dir);
  guitest::click(start_);
  const std::string why = strprintf(installer::texts::kNotOurs, (dir + "\\gost.exe").c_str());
  answerBox(setup_->pid(), installer::texts::kInstallFailedBox, why, IDOK, "wizard-install-failed");
  EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(start_) != FALSE; }));
  // The status line is the failure prefix followed by the same reason the box gave.
  EXPECT_EQ(status(), installer::texts::kInstallFailedStatus + why);
  shot("wizard-failed-status");
  EXPECT_EQ(readBytes(dir + "\\gost.exe"), "someone's engine");
  // install.log is still written into the refused folder, carrying the failure text and the
  // reason.
  EXPECT_NE(readBytes(dir + "\\install.log").find(installer::texts::kInstallFailedLog + why), std::string::npos);
  guitest::click(childWithText(window_, installer::texts::kQuit));
  EXPECT_EQ(setup_->wait(), 0);
}

// A 204 is no health: the user is told its status and may install all the same;
// Yes in the final box starts the installed GUI.
TEST_F(WizardWindow, A204IsReportedAndTheUserMayInstallAndLaunch) {
  // Answers every request with 204 and an empty body, so the service is reachable but the health
  // check fails.
  auto health = testsupport::HttpServer::start(
      [](const testsupport::ServerRequest&) { return testsupport::ServerResponse::text(204, ""); });
  ASSERT_TRUE(health.ok());
  const std::string dir = dir_ + "\\app";
  open({"-dir", dir});
  fill((*health)->baseUrl(), dir);
  guitest::click(start_);
  // The health status text with the code 204 takes the place of a connection error as the reason
  // in the question.
  const std::string noHealth = strprintf(installer::texts::kHealthStatus, 204);
  answerBox(setup_->pid(), installer::texts::kUnreachableTitle,
            strprintf(installer::texts::kUnreachableAsk, (*health)->baseUrl().c_str(), noHealth.c_str()), IDYES);
  EXPECT_EQ(status(), installer::texts::kUnreachable + noHealth) << "the status keeps the failure while installing";
  answerBox(setup_->pid(), installer::texts::kDoneTitle,
            strprintf(installer::texts::kDoneAsk, dir.c_str(), (*health)->baseUrl().c_str()), IDYES);
  EXPECT_EQ(setup_->wait(), 0);
  expectInstalled(dir);
  // Any tarnel-gui.exe whose image path begins with the install folder counts; find(dir) == 0 is a
  // prefix test.
  EXPECT_TRUE(waitUntil([&] {
    for (int pid : pidsOf("tarnel-gui.exe")) {
      if (imageOf(pid).find(dir) == 0) return true;
    }
    return false;
  })) << "the installed GUI runs";
}

// Closed while it installs: the install completes, nothing is started, no final box.
TEST_F(WizardWindow, ClosedWhileInstallingFinishesTheInstallAndEnds) {
  auto cp = controlplane::ControlPlane::start({});
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  const std::string dir = dir_ + "\\app";
  open({"-dir", dir});
  fill((*cp)->baseUrl(), dir);
  guitest::click(start_);
  // The close is sent only once the service check has passed, that is, while the install is under
  // way.
  ASSERT_TRUE(waitUntil([&] { return status() == installer::texts::kServiceOk; })) << status();
  // Posted rather than sent, so this thread does not block on the wizard's handling.
  PostMessageW(window_, WM_CLOSE, 0, 0);
  // A final box would keep the program alive.
  ASSERT_TRUE(waitUntil([&] { return !platform::processAlive(setup_->pid()); }, 60s));
  EXPECT_EQ(setup_->wait(), 0);
  expectInstalled(dir);
  // Nothing was launched after the close.
  EXPECT_EQ(guitest::processCount("tarnel-gui.exe"), 0);
}

}  // namespace
}  // namespace tarnel::setuptest
