// tarnel-uninstall.exe as the Apps list and the start menu run it: one question,
// then uninstall.ps1 through PowerShell with the answer, without a console window.
// (The recording powershell.exe stand-in shows what the script was given; what the
// script itself does is checked with its text, as Wine has no PowerShell.)
#include <windows.h>

#include "installer/texts.h"
#include "tests/gui/desktop.h"
#include "tests/installer/setup_harness.h"

namespace tarnel::setuptest {
namespace {

using namespace std::chrono_literals;
using guitest::waitUntil;

class Uninstaller : public SetupProgram {};

TEST_F(Uninstaller, AsksAboutLogsAndSettingsAndRunsTheScriptWithTheAnswer) {
  const std::string dir = dir_ + "\\app";
  Outcome installed = runSetup({"-quiet", "-noshortcuts", "-dir", dir});
  ASSERT_EQ(installed.code, 0) << installed.output;
  const std::string uninstaller = dir + "\\tarnel-uninstall.exe";
  const std::string scriptArgs = "-NoProfile\n-ExecutionPolicy\nBypass\n-File\n" + dir + "\\uninstall.ps1\n";

  struct Case {
    int answer;  // 0: started with -quiet, no question
    int exitCode;
    const char* recordedAfterScriptArgs;  // nullptr: PowerShell is not run
    const char* shotName;
  } cases[] = {
      {IDCANCEL, 1, nullptr, "uninstall-question"},
      {IDYES, 0, "-RemoveData\n--- script ---\n", ""},
      {IDNO, 0, "--- script ---\n", ""},
      {0, 0, "--- script ---\n", ""},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    auto program = Started::start(uninstaller, c.answer ? std::vector<std::string>{} : std::vector<std::string>{"-quiet"});
    ASSERT_TRUE(program) << uninstaller;
    if (c.answer) answerBox(program->pid(), installer::texts::kUninstallTitle, installer::texts::kUninstallAsk, c.answer, c.shotName);
    EXPECT_EQ(program->wait(), c.exitCode) << "answer " << c.answer;
    if (!c.recordedAfterScriptArgs) {
      Sleep(1000);
      EXPECT_EQ(powershellRuns().size(), runs) << "cancelled: nothing runs";
      continue;
    }
    ++runs;
    ASSERT_TRUE(waitUntil([&] { return powershellRuns().size() == runs; }, 20s)) << "answer " << c.answer;
    EXPECT_TRUE(powershellRuns().back().starts_with(scriptArgs + c.recordedAfterScriptArgs))
        << "answer " << c.answer << ":\n" << powershellRuns().back();
  }
  EXPECT_EQ(guitest::processCount("tarnel-uninstall.exe"), 0);
}

TEST_F(Uninstaller, RefusesAStrayArgumentWithoutDoingAnything) {
  const std::string dir = dir_ + "\\app";
  ASSERT_EQ(runSetup({"-quiet", "-noshortcuts", "-dir", dir}).code, 0);
  auto program = Started::start(dir + "\\tarnel-uninstall.exe", {"-everything"});
  ASSERT_TRUE(program);
  EXPECT_EQ(program->wait(), 2);
  EXPECT_TRUE(powershellRuns().empty());
}

}  // namespace
}  // namespace tarnel::setuptest
