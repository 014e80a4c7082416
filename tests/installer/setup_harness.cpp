#include "tests/installer/setup_harness.h"

#include <windows.h>

#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system_folder.h"
#include "platform/win_text.h"
#include "tests/gui/desktop.h"

namespace tarnel::setuptest {

using namespace std::chrono_literals;
using guitest::waitUntil;

namespace {

// The path is built from a u8string, so the bytes are read as UTF-8 rather than in the ANSI code
// page; the Chinese folder names used by the tests depend on this.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// This program lives in <build>/tests/installer.
std::filesystem::path buildDir() {
  // Example: <build>/tests/installer/x.exe gives tests/installer, then tests, then <build>.
  return pathOf(platform::executablePath()).parent_path().parent_path().parent_path();
}

// The "HKCU\\" prefix suits reg.exe; uninstallValue strips it for the direct registry read.
constexpr const char* kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel";

void stopEverything() {
  auto killAll = [] {
    for (const char* image : {"tarnel-setup.exe", "tarnel-gui.exe", "tarneld.exe", "gost.exe", "lockfile.exe"}) {
      platform::killByImageName(image);
    }
  };
  // The next daemon needs the fixed port, which a killed daemon's socket may hold a
  // while longer under Wine (its server keeps a copy of every socket). Each look ends
  // the programs again: an installer or GUI that was ending may have started one more.
  if (!waitUntil([&] { killAll(); return !platform::tcpProbe("127.0.0.1:18090", 200ms).ok(); }, 30s)) {
    // The failure is not fatal, so SetUp or TearDown carries on after it.
    ADD_FAILURE() << "127.0.0.1:18090 is still taken after the programs were stopped";
  }
}

}  // namespace

std::string inBuild(const std::string& relative) {
  // The u8string is copied byte for byte, so the returned std::string holds UTF-8.
  auto u8 = (buildDir() / relative).u8string();
  return std::string(u8.begin(), u8.end());
}

// Example: ("client", "tarneld") gives <build>/client/tarneld.exe.
std::string builtProgram(const std::string& dir, const std::string& name) { return inBuild(dir + "/" + name + ".exe"); }

std::string systemPowerShell() {
  return platform::systemFolder() + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::string readBytes(const std::string& path) {
  auto file = platform::readFile(path);
  // A missing file and a failed read both give "", the same as an empty file.
  return file && file->exists ? file->bytes : "";
}

bool fileExists(const std::string& path) { return std::filesystem::exists(pathOf(path)); }

std::string imageOf(int pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process) return "";
  // The size goes in as the buffer's length in characters and comes back as the number written,
  // without the terminator, which gives the view's length.
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = ARRAYSIZE(path);
  bool ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  return ok ? platform::narrow(std::wstring_view(path, size)) : "";
}

std::vector<int> pidsOf(const std::string& imageName) {
  std::vector<int> pids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::wstring wanted = platform::widen(imageName);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // Matches only the base name, ignoring case.
    if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
      pids.push_back(int(entry.th32ProcessID));
    }
  }
  CloseHandle(snapshot);
  return pids;
}

int runningFrom(const std::string& dir, const std::string& image) {
  const std::wstring wanted = platform::widen(dir + "\\" + image);
  int found = 0;
  waitUntil(
      [&] {
        for (int pid : pidsOf(image)) {
          // Compares the full image path with dir\image, ignoring case, so a same-named program
          // from another folder is skipped.
          if (CompareStringOrdinal(platform::widen(imageOf(pid)).c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
            // Stores the pid and ends the wait; if the minute runs out, found stays 0.
            return (found = pid) != 0;
          }
        }
        return false;
      },
      60s);
  return found;
}

std::unique_ptr<Started> Started::start(const std::string& program, const std::vector<std::string>& args) {
  auto started = std::unique_ptr<Started>(new Started());
  platform::SpawnOptions options;
  options.program = program;
  options.args = args;
  // The callback holds its own shared_ptr copies of the mutex and the string, so its appends go to
  // buffers that stay alive as long as it does; output() locks the same mutex.
  options.onOutput = [mu = started->mu_, out = started->output_](std::string_view chunk) {
    std::lock_guard lock(*mu);
    out->append(chunk);
  };
  // On a failed spawn the failure is already recorded and the caller gets nullptr.
  return started->spawned(options) ? std::move(started) : nullptr;
}

std::unique_ptr<Started> Started::startAsTheGuiDoes(const std::string& program, const std::vector<std::string>& args) {
  auto started = std::unique_ptr<Started>(new Started());
  platform::SpawnOptions options;
  options.program = program;
  options.args = args;
  options.workingDir = platform::dirName(program);
  options.hidden = true;    // SW_HIDE in the start-up information, CREATE_NO_WINDOW
  options.detached = true;  // DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP
  // No onOutput is set, so output() stays empty for a program started this way.
  return started->spawned(options) ? std::move(started) : nullptr;
}

bool Started::spawned(const platform::SpawnOptions& options) {
  auto process = platform::spawn(options);
  if (!process) {
    ADD_FAILURE() << process.error().text();
    return false;
  }
  process_ = std::move(*process);
  return true;
}

int Started::wait() {
  auto code = process_->wait();
  // -1 stands for a failed wait, not for an exit code.
  return code ? *code : -1;
}

std::string Started::output() {
  std::lock_guard lock(*mu_);
  return *output_;
}

void SetupProgram::SetUp() {
  // Wine starts its desktop process on the first use of the desktop, as a child of
  // that process with its standard handles; were that tarnel-setup.exe, the desktop
  // would hold our pipe of its output open and the run would never seem to end.
  GetDesktopWindow();
  stopEverything();
  (void)platform::runAndWait("reg.exe", {"delete", kUninstallKey, "/f"});
  auto base = std::filesystem::temp_directory_path() /
              ("tarnel-setup-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  // Output left by an earlier run of the same test is removed so the test starts from empty
  // folders.
  std::filesystem::remove_all(base);
  auto u8 = base.u8string();
  dir_.assign(u8.begin(), u8.end());
  for (const std::string& d : {appData(), localAppData(), temp(), dir_ + "\\record"}) {
    std::filesystem::create_directories(pathOf(d));
  }
  // Each test anew: withoutSystemTools takes it away. This prefix is this program's own.
  std::error_code copied;
  // Errors go into the same code, so copy_file's result is the one checked.
  std::filesystem::create_directories(pathOf(platform::dirName(systemPowerShell())), copied);
  std::filesystem::copy_file(pathOf(builtProgram("standins/winhelpers", "powershell")),
                             pathOf(systemPowerShell()), std::filesystem::copy_options::overwrite_existing,
                             copied);
  // A failure here ends SetUp before any variable is changed, so savedEnv_ stays empty.
  ASSERT_FALSE(copied) << systemPowerShell() << ": " << copied.message();
  // The child processes inherit these; TearDown puts ours back.
  const std::pair<std::string, std::string> env[] = {
      {"APPDATA", appData()},
      {"LOCALAPPDATA", localAppData()},
      {"TEMP", temp()},
      {"TMP", temp()},
      {"TARNEL_STANDIN_RECORD", dir_ + "\\record"},
      {"PATH", platform::getEnv("PATH").value_or("")},  // as it is, but put back after withoutSystemTools
  };
  for (const auto& [name, value] : env) {
    // The value from before the test is kept first, so TearDown can put it back. PATH is on the
    // list so the prefix added by withoutSystemTools is undone.
    savedEnv_.emplace_back(name, platform::getEnv(name).value_or(""));
    platform::setEnv(name, value);
  }
}

void SetupProgram::TearDown() {
  // Programs are stopped before the variables are restored and the key is deleted.
  stopEverything();
  for (const auto& [name, value] : savedEnv_) platform::setEnv(name, value);
  (void)platform::runAndWait("reg.exe", {"delete", kUninstallKey, "/f"});
}

SetupProgram::Outcome SetupProgram::runSetup(const std::vector<std::string>& args) {
  auto setup = startSetup(args);
  // A program that did not start counts as exit code -1 with no output.
  if (!setup) return {-1, ""};
  int code = setup->wait();
  // The output is read after the exit, so it holds everything the process printed.
  return {code, setup->output()};
}

std::unique_ptr<Started> SetupProgram::startSetup(const std::vector<std::string>& args) {
  return Started::start(builtProgram("installer/win32", "tarnel-setup"), args);
}

void SetupProgram::answerBox(int pid, const std::string& title, const std::string& text, int answer,
                             const std::string& shotName) {
  HWND box = nullptr;
  // "#32770" is the window class of standard dialogs, which includes message boxes.
  ASSERT_TRUE(waitUntil([&] { return (box = guitest::topWindow(DWORD(pid), "#32770", title)) != nullptr; }, 60s))
      << "no box titled " << title;
  EXPECT_NE(guitest::staticTexts(box).find(text), std::string::npos) << guitest::staticTexts(box);
  EXPECT_TRUE(IsWindowVisible(box)) << "the box titled " << title << " is not shown";
  if (!shotName.empty()) shot(shotName);
  // Posting the button id as WM_COMMAND acts as if that button were pressed; the wait below then
  // needs the box to be destroyed.
  PostMessageW(box, WM_COMMAND, WPARAM(answer), 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); }));
}

std::string SetupProgram::uninstallEntry() {
  auto query = Started::start("reg.exe", {"query", kUninstallKey});
  if (!query) return "";
  // reg query fails when the key is missing, which gives "".
  return query->wait() == 0 ? query->output() : "";
}

std::string SetupProgram::uninstallValue(const std::string& name) {
  // substr(5) drops "HKCU\\", leaving the path under the current user's hive.
  return platform::userRegistryText(std::string(kUninstallKey).substr(5), name).value_or("");
}

void SetupProgram::expectInstalled(const std::string& dir) {
  const std::pair<std::string, std::string> programs[] = {
      {"tarneld.exe", builtProgram("client", "tarneld")},
      {"tarnel-gui.exe", builtProgram("client/gui/win32", "tarnel-gui")},
      {"gost.exe", builtProgram("standins/engine", "gost")},
      {"tarnel-uninstall.exe", builtProgram("installer/win32", "tarnel-uninstall")},
      {"README.txt", TARNEL_SOURCE_DIR "/installer/README.txt"},
  };
  for (const auto& [name, original] : programs) {
    std::string installed = readBytes(dir + "\\" + name), built = readBytes(original);
    // Checked separately because two empty reads would otherwise compare equal.
    EXPECT_FALSE(built.empty()) << original;
    EXPECT_TRUE(installed == built) << name << " differs from " << original;
  }
}

std::vector<std::string> SetupProgram::powershellRuns() {
  std::vector<std::string> runs;
  for (int n = 1;; ++n) {
    std::string file = dir_ + "\\record\\powershell-" + std::to_string(n) + ".txt";
    // Reads powershell-1.txt, powershell-2.txt and so on, stopping at the first missing number.
    if (!fileExists(file)) return runs;
    runs.push_back(readBytes(file));
  }
}

void SetupProgram::withoutSystemTools() {
  std::error_code ignored;
  std::filesystem::remove(pathOf(systemPowerShell()), ignored);
  ASSERT_FALSE(fileExists(systemPowerShell()));
  const std::string planted = platform::dirName(builtProgram("standins/winhelpers", "powershell"));
  platform::setEnv("PATH", planted + ";" + platform::getEnv("PATH").value_or(""));
}

void SetupProgram::shot(const std::string& name) {
  auto dir = platform::getEnv("TARNEL_SETUP_SHOTS");
  // Without the variable, or with it empty, nothing is photographed and the call returns at once.
  if (!dir || dir->empty()) return;
  // Writing name.request asks the script for a photograph, and its name.done reports that it was
  // taken.
  std::string request = *dir + "\\" + name + ".request", done = *dir + "\\" + name + ".done";
  Sleep(700);  // let the window finish painting
  ASSERT_TRUE(platform::writeFile(request, "", 0644).ok());
  EXPECT_TRUE(waitUntil([&] { return fileExists(done); }, 30s)) << name;
}

}  // namespace tarnel::setuptest
