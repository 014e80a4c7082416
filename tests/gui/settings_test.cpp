// The settings dialog and the about box of the real tarnel-gui.exe under Wine: the
// address as it is saved, the daemon's restart with the login kept, the autostart
// value in the registry as reg.exe shows it, and a save without a configuration folder.
#include <filesystem>
#include <map>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "client/state/state.h"
#include "client/state/texts.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/gui/desktop_test.h"
#include "zip/zip.h"

namespace tarnel::guitest {
namespace {

constexpr const char* kSeed = R"({
  "accounts": [{"account": "demo@tarnel.local", "password": "demo-password-1", "quota": {"name": "q-demo"}}]
})";
constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct regAnswer {
  int code = -1;
  std::string output;
};

// reg.exe of the prefix, as a user would run it to look.
regAnswer reg(const std::vector<std::string>& args) {
  regAnswer answer;
  platform::SpawnOptions options;
  options.program = "reg";
  options.args = args;
  options.hidden = true;
  options.onOutput = [&answer](std::string_view chunk) { answer.output += chunk; };
  auto process = platform::spawn(options);
  if (!process) {
    answer.output = process.error().text();
    return answer;
  }
  auto code = (*process)->wait();
  if (code) answer.code = *code;
  return answer;
}

class DesktopSettings : public DesktopTest {
 protected:
  void SetUp() override {
    // The Run key belongs to the whole prefix: no value from an earlier run may count.
    (void)reg({"delete", kRunKey, "/v", "Tarnel", "/f"});
    prepare(kSeed);
  }
  void TearDown() override {
    (void)reg({"delete", kRunKey, "/v", "Tarnel", "/f"});
    DesktopTest::TearDown();
  }

  HWND openSettings() {
    click(childWithText(window_, gui::texts::kSettings));
    return waitWindow(gui::texts::kSettingsTitle, "");
  }
  static bool ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  std::string clientJson() {
    auto file = platform::readFile(dir_ + "\\appdata\\Tarnel\\client.json");
    return file && file->exists ? file->bytes : "";
  }
  std::string hostAndPort() { return cp_->baseUrl().substr(std::string("http://").size()); }
};

TEST_F(DesktopSettings, SavesTheAddressRestartsTheDaemonAndSwitchesAutostart) {
  startGui();
  auto fields = children(window_, "Edit");
  setText(fields.at(0), "demo@tarnel.local");
  setText(fields.at(1), "demo-password-1");
  click(childWithText(window_, gui::texts::kLogin));
  ASSERT_TRUE(showsState(gui::texts::kRunning)) << log();

  HWND dialog = openSettings();
  ASSERT_NE(dialog, nullptr);
  HWND address = children(dialog, "Edit").at(0);
  HWND autostart = childWithText(dialog, gui::texts::kAutostartBox);
  ASSERT_NE(autostart, nullptr);
  EXPECT_EQ(textOf(address), cp_->baseUrl());
  EXPECT_FALSE(ticked(autostart));
  EXPECT_NE(childWithText(dialog, "v1.0.13"), nullptr);
  EXPECT_NE(childWithText(dialog, gui::texts::kSettingsHint), nullptr);
  HWND notifications = childWithText(dialog, gui::texts::kNotifyBox);
  ASSERT_NE(notifications, nullptr);
  EXPECT_TRUE(ticked(notifications)) << "on by default";
  shots("settings-dialog");

  // No scheme and trailing slashes; the tick as a user's click makes it.
  setText(address, "  " + hostAndPort() + "//  ");
  clickWithMouse(autostart);
  ASSERT_TRUE(waitUntil([&] { return ticked(autostart); }));
  click(childWithText(dialog, gui::texts::kSave));
  const std::string secure = "https://" + hostAndPort();
  // The line ends right after the address: no slash is left. Another origin is
  // another service: the old login is not carried over to it.
  answerBox("Tarnel", gui::texts::kSwitchedTo + secure + gui::texts::kLogInAgain, IDOK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(clientJson(), "{\n  \"server\": \"" + secure + "\"\n}");
  // Stopped and started again: a second start in the log, one daemon running, the
  // window following it, logged out.
  EXPECT_EQ(countOf(log(), formatHead(gui::texts::kLogDaemonStarted)), 2) << log();
  EXPECT_EQ(processCount("tarneld.exe"), 1);
  EXPECT_TRUE(showsState(gui::texts::kLoggedOut)) << log();
  regAnswer run = reg({"query", kRunKey, "/v", "Tarnel"});
  EXPECT_EQ(run.code, 0) << run.output;
  const std::string exe = std::filesystem::path(dir_ + "\\tarnel-gui.exe").make_preferred().string();
  EXPECT_NE(run.output.find("REG_SZ"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"" + exe + "\""), std::string::npos) << run.output << " for " << exe;

  // Read afresh: the saved address and the tick. Unticking removes the value; an
  // address with "http://" keeps it.
  dialog = openSettings();
  ASSERT_NE(dialog, nullptr);
  address = children(dialog, "Edit").at(0);
  autostart = childWithText(dialog, gui::texts::kAutostartBox);
  EXPECT_EQ(textOf(address), secure);
  EXPECT_TRUE(ticked(autostart));
  setText(address, cp_->baseUrl() + "/");
  clickWithMouse(autostart);
  ASSERT_TRUE(waitUntil([&] { return !ticked(autostart); }));
  notifications = childWithText(dialog, gui::texts::kNotifyBox);
  clickWithMouse(notifications);
  ASSERT_TRUE(waitUntil([&] { return !ticked(notifications); }));
  click(childWithText(dialog, gui::texts::kSave));
  answerBox("Tarnel", gui::texts::kSwitchedTo + cp_->baseUrl(), IDOK);
  EXPECT_EQ(clientJson(), "{\n  \"server\": \"" + cp_->baseUrl() + "\",\n  \"notifications\": false\n}");
  EXPECT_NE(reg({"query", kRunKey, "/v", "Tarnel"}).code, 0);
  // Logged in again, the tunnels run against the saved service.
  fields = children(window_, "Edit");
  setText(fields.at(0), "demo@tarnel.local");
  setText(fields.at(1), "demo-password-1");
  click(childWithText(window_, gui::texts::kLogin));
  EXPECT_TRUE(showsState(gui::texts::kRunning)) << log();

  click(childWithText(window_, gui::texts::kAbout));
  answerBox(gui::texts::kAboutTitle, strprintf(gui::texts::kAboutFormat, "1.0.13", cp_->baseUrl().c_str()), IDOK);
}

TEST_F(DesktopSettings, WithoutAConfigurationFolderNothingIsSavedAndTheDialogStays) {
  startGui();  // with a configuration folder, so the daemon has one too
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));
  (void)gui_->kill();
  platform::setEnv("APPDATA", "");
  startGui();  // finds the daemon running
  HWND dialog = openSettings();
  ASSERT_NE(dialog, nullptr);
  HWND address = children(dialog, "Edit").at(0);
  EXPECT_EQ(textOf(address), TARNEL_TEST_DEFAULT_SERVER);  // no file to read: the default

  // A refused address keeps the dialog and what was typed.
  setText(address, "abc.com");
  click(childWithText(dialog, gui::texts::kSave));
  answerBox("Tarnel", state::texts::kServerMalformed, IDOK);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(textOf(address), "abc.com");

  // Enter and Escape press nothing; the click queued after them finds the dialog open.
  setText(address, cp_->baseUrl());
  PostMessageW(address, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(address, WM_KEYDOWN, VK_RETURN, 0);
  click(childWithText(dialog, gui::texts::kSave));
  answerBox(gui::texts::kSaveFailedTitle, state::texts::kNoConfigDir, IDOK);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(textOf(address), cp_->baseUrl());
  EXPECT_EQ(countOf(log(), formatHead(gui::texts::kLogDaemonStarted)), 1) << "no restart: " << log();
  click(childWithText(dialog, gui::texts::kClose));
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));

  click(childWithText(window_, gui::texts::kAbout));
  answerBox(gui::texts::kAboutTitle, strprintf(gui::texts::kAboutFormat, "1.0.13", TARNEL_TEST_DEFAULT_SERVER), IDOK);
}

// The support bundle through the real save dialog: the file chosen there is a zip that
// reads back, with the logs of both folders, the daemon's status and the self-check,
// and neither the daemon's token nor the password the login row holds.
class DesktopDiagnostics : public DesktopTest {
 protected:
  void SetUp() override { prepare(kDemoSeed); }
};

TEST_F(DesktopDiagnostics, ExportsTheBundleWithoutSecrets) {
  const std::string typed = "typed-secret-Pw9";
  ASSERT_TRUE(platform::writeFile(dir_ + "\\update.log", "升级失败：https://u:" + typed + "@cp.example\r\n", 0644).ok());
  startGui();
  logIn();
  const std::string token = state::readLogin(dir_ + "\\appdata\\Tarnel\\state.json").Token;
  ASSERT_FALSE(token.empty());
  setText(children(window_, "Edit").at(1), typed);  // the hidden login row's password field

  click(childWithText(window_, gui::texts::kSettings));
  HWND dialog = waitWindow(gui::texts::kSettingsTitle, "");
  ASSERT_NE(dialog, nullptr);
  click(childWithText(dialog, gui::texts::kExportDiagnostics));
  HWND save = waitWindow(gui::texts::kExportTitle, "#32770");
  ASSERT_NE(save, nullptr);
  // The file name field: an edit, or a combo box around one, depending on the system.
  HWND name = GetDlgItem(save, 0x47c /* cmb13 */);
  if (!name) name = GetDlgItem(save, 0x480 /* edt1 */);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(textOf(name).rfind("tarnel-diagnostics-", 0), 0u) << textOf(name);
  shots("diagnostics-save-dialog");
  const std::string target = dir_ + "\\support.zip";
  setText(name, target);
  click(GetDlgItem(save, IDOK));
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(save); }));
  answerBox(gui::texts::kExportTitle, strprintf(gui::texts::kExportDone, target.c_str()), IDOK);

  auto file = platform::readFile(target);
  ASSERT_TRUE(file.ok() && file->exists) << target;
  EXPECT_FALSE(platform::fileSize(target + ".part"));
  auto archive = zip::ZipArchive::open(file->bytes);
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  std::map<std::string, std::string> entries;
  for (const zip::ZipEntry& e : archive->entries()) {
    auto content = archive->read(e);
    ASSERT_TRUE(content.ok()) << e.name;
    entries[e.name] = *content;
  }
  for (const char* name : {"README.txt", "versions.txt", "settings.txt", "client.json", "daemon-status.json",
                           "self-check.txt", "logs/gui.log", "logs/tarneld.log", "logs/update.log"}) {
    EXPECT_EQ(entries.count(name), 1u) << name;
  }
  EXPECT_NE(entries["self-check.txt"].find("demo-web"), std::string::npos) << entries["self-check.txt"];
  EXPECT_NE(entries["versions.txt"].find("tarneld：1.0.13"), std::string::npos) << entries["versions.txt"];
  EXPECT_NE(entries["versions.txt"].find("Windows "), std::string::npos) << entries["versions.txt"];
  EXPECT_NE(entries["logs/update.log"].find("https://[removed]@cp.example"), std::string::npos);
  for (const auto& [entry, content] : entries) {
    for (const std::string& secret : {token, typed, std::string("demo-password-1")}) {
      EXPECT_EQ(content.find(secret), std::string::npos) << entry << " holds " << secret;
    }
  }
}

}  // namespace
}  // namespace tarnel::guitest
