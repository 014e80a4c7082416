// The real tarnel-setup.exe under Wine, run as a user or the GUI's self-update
// would run it, in a fresh set of user folders (%APPDATA%, %LOCALAPPDATA%, %TEMP%)
// with the recording powershell.exe stand-in where Windows keeps PowerShell (this
// prefix's System32\WindowsPowerShell\v1.0, which the stand-in takes over).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnel::setuptest {

// A file of the build tree ("installer/win32/payload.zip").
std::string inBuild(const std::string& relative);
// A program of the build, by its folder and name ("client", "tarneld").
std::string builtProgram(const std::string& dir, const std::string& name);
std::string readBytes(const std::string& path);
bool fileExists(const std::string& path);
// The full path of the executable of a running process ("" when gone).
std::string imageOf(int pid);
// Pids of the processes running this image.
std::vector<int> pidsOf(const std::string& imageName);
// The process of this image started from `dir`, waited for up to a minute; 0 when none.
int runningFrom(const std::string& dir, const std::string& image);
// Where the installer and the uninstaller look for powershell.exe, and only there.
std::string systemPowerShell();

// A started tarnel-setup.exe (or another program) with its output collected.
class Started {
 public:
  static std::unique_ptr<Started> start(const std::string& program, const std::vector<std::string>& args);
  // Started exactly as the GUI's self-update starts the installer: window hidden, no
  // console, detached, in the program's folder; it has no output to collect.
  static std::unique_ptr<Started> startAsTheGuiDoes(const std::string& program, const std::vector<std::string>& args);
  int pid() const { return process_->pid(); }
  int wait();  // the exit code
  std::string output();

 private:
  bool spawned(const platform::SpawnOptions& options);
  std::unique_ptr<platform::Process> process_;
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::string> output_ = std::make_shared<std::string>();
};

class SetupProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Outcome {
    int code;
    std::string output;
  };
  // Runs tarnel-setup.exe with `args` to its end.
  Outcome runSetup(const std::vector<std::string>& args);
  std::unique_ptr<Started> startSetup(const std::vector<std::string>& args);
  // Waits for a message box of process `pid` titled `title`, expects it visible with
  // `text` in it and answers it (IDOK, IDYES, IDNO); photographs it first when
  // `shotName` is given.
  void answerBox(int pid, const std::string& title, const std::string& text, int answer,
                 const std::string& shotName = "");

  // What `reg query` tells of the uninstall entry; empty when there is none.
  std::string uninstallEntry();
  // One text value of the uninstall entry, read directly (reg.exe under Wine prints
  // in a code page without Chinese).
  std::string uninstallValue(const std::string& name);
  // The programs and the read-me are in `dir`, byte for byte as built.
  void expectInstalled(const std::string& dir);
  // The recorded runs of the powershell.exe stand-in, oldest first.
  std::vector<std::string> powershellRuns();
  // Takes the stand-in away from the system folder and puts it on the children's PATH
  // instead, as a planted powershell.exe would lie there: a run that finds it shows
  // a program looked up by name. (Wine's own PowerShell stub is gone already: the
  // stand-in replaced it.)
  void withoutSystemTools();
  // With TARNEL_SETUP_SHOTS set (by tests/installer/screenshots), asks the script to
  // photograph the screen now and waits until it has.
  void shot(const std::string& name);

  std::string dir_;  // this test's folder: appdata, local, temp, record, and install targets
  std::string appData() const { return dir_ + "\\appdata"; }
  std::string localAppData() const { return dir_ + "\\local"; }
  std::string temp() const { return dir_ + "\\temp"; }
  std::string clientJson() const { return appData() + "\\Tarnel\\client.json"; }

 private:
  std::vector<std::pair<std::string, std::string>> savedEnv_;
};

}  // namespace tarnel::setuptest
