// tarnel-setup.exe without a window: silent install, upgrade, the switches, bad
// options and the failures a user's machine can bring.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/strings.h"
#include "installer/install.h"
#include "installer/shortcuts.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "zip/zip.h"
#include "platform/file_security.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/win_text.h"
#include "tests/gui/desktop.h"
#include "tests/installer/setup_harness.h"

namespace tarnel::setuptest {
namespace {

using namespace std::chrono_literals;
using guitest::waitUntil;

constexpr const char* kTestDir = "C:\\Tarnel Test";

class SilentInstall : public SetupProgram {};

TEST(Payload, HoldsItsFilesAtItsRootInOrderDeflated) {
  const std::string zip = readBytes(inBuild("installer/win32/payload.zip"));
  auto archive = zip::ZipArchive::open(zip);
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  std::vector<std::string> names;
  for (const auto& entry : archive->entries()) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.method, 8) << entry.name << " is not deflated";
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tarneld.exe", "tarnel-gui.exe", "gost.exe", "tarnel-uninstall.exe",
                                             "README.txt"}));
}

// Explorer's properties, the Apps list and the firewall prompt name the programs by these.
TEST(Programs, CarryTheirVersionResources) {
  struct Program {
    std::string path, description;
  } programs[] = {
      {builtProgram("client", "tarneld"), "Tarnel 后台服务"},
      {builtProgram("client/gui/win32", "tarnel-gui"), "Tarnel 客户端"},
      {builtProgram("installer/win32", "tarnel-setup"), "Tarnel 安装程序"},
      {builtProgram("installer/win32", "tarnel-uninstall"), "Tarnel 卸载程序"},
  };
  for (const Program& p : programs) {
    const std::wstring file = platform::widen(p.path);
    DWORD ignored = 0;
    std::vector<unsigned char> info(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    ASSERT_FALSE(info.empty()) << p.path << " has no version resource";
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, DWORD(info.size()), info.data()));
    auto value = [&](const wchar_t* name) {
      void* text = nullptr;
      UINT length = 0;
      std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
      if (!VerQueryValueW(info.data(), key.c_str(), &text, &length) || length == 0) return std::string();
      return platform::narrow(std::wstring_view(static_cast<const wchar_t*>(text), length - 1));
    };
    EXPECT_EQ(value(L"FileDescription"), p.description) << p.path;
    EXPECT_EQ(value(L"ProductName"), "Tarnel") << p.path;
    EXPECT_EQ(value(L"CompanyName"), "Tarnel") << p.path;
    EXPECT_EQ(value(L"ProductVersion"), "1.0.13") << p.path;
    EXPECT_EQ(value(L"FileVersion"), "1.0.13") << p.path;
  }
}

// The DLLs a program names in its import table, read from the file.
std::vector<std::string> importedDlls(const std::string& exe) {
  const std::string bytes = readBytes(exe);
  auto at = [&](std::size_t offset, auto* out) {
    if (offset + sizeof *out > bytes.size()) return false;
    std::memcpy(out, bytes.data() + offset, sizeof *out);
    return true;
  };
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  if (!at(0, &dos) || !at(std::size_t(dos.e_lfanew), &nt)) return {};
  const std::size_t sections = std::size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                               nt.FileHeader.SizeOfOptionalHeader;
  auto fileOffset = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section{};
      if (!at(sections + i * sizeof section, &section)) return 0;
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize) {
        return rva - section.VirtualAddress + section.PointerToRawData;
      }
    }
    return 0;
  };
  std::vector<std::string> names;
  const DWORD table = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (std::size_t record = fileOffset(table); table != 0; record += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor{};
    if (!at(record, &descriptor) || descriptor.Name == 0) break;
    std::string text(bytes.c_str() + fileOffset(descriptor.Name));
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(text);
  }
  return names;
}

// A program started from a Downloads folder must not load a winhttp.dll left beside
// it. The loader looks there first for every DLL the import table names that is not
// a KnownDLL, before main runs; so the table names only KnownDLLs (and comctl32,
// which the manifest takes from the system's side-by-side store), and the others are
// delay-loaded after main limited the search to System32. Wine prefers its built-in
// DLLs and would not load a planted one either way, so the table is what is checked.
TEST(Programs, ImportAtStartOnlyDllsThatAreNeverSearchedBesideThem) {
  const std::vector<std::string> known = {"advapi32.dll", "comctl32.dll",  "comdlg32.dll", "gdi32.dll",
                                          "kernel32.dll", "msvcrt.dll",    "ole32.dll",    "oleaut32.dll",
                                          "shell32.dll",  "user32.dll",    "ws2_32.dll"};
  for (const std::string& exe : {builtProgram("installer/win32", "tarnel-setup"), builtProgram("client/gui/win32", "tarnel-gui"),
                                 builtProgram("installer/win32", "tarnel-uninstall"), builtProgram("client", "tarneld")}) {
    const auto direct = importedDlls(exe);
    ASSERT_FALSE(direct.empty()) << exe;
    for (const std::string& dll : direct) {
      EXPECT_NE(std::find(known.begin(), known.end(), dll), known.end()) << exe << " loads " << dll << " at start";
    }
  }
}

TEST_F(SilentInstall, InstallsEverythingIntoTheGivenDirectory) {
  std::filesystem::remove_all(kTestDir);
  Outcome run = runSetup({"-quiet", "-dir", kTestDir});
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output, std::string(installer::texts::kInstalledLine) + kTestDir + "\r\n");  // standard output in text mode
  expectInstalled(kTestDir);
  EXPECT_EQ(readBytes(std::string(kTestDir) + "\\uninstall.ps1"), installer::uninstallScript());
  EXPECT_EQ(readBytes(clientJson()), std::string("{\n  \"server\": \"") + TARNEL_TEST_DEFAULT_SERVER + "\"\n}");

  const std::string entry = uninstallEntry();
  for (const std::string& value : {
           std::string("DisplayName    REG_SZ    Tarnel Client"),
           std::string("DisplayVersion    REG_SZ    1.0.13"),
           std::string("Publisher    REG_SZ    Tarnel"),
           std::string("InstallLocation    REG_SZ    C:\\Tarnel Test"),
           std::string("DisplayIcon    REG_SZ    C:\\Tarnel Test\\tarnel-gui.exe"),
           std::string("UninstallString    REG_SZ    \"C:\\Tarnel Test\\tarnel-uninstall.exe\""),
           std::string("QuietUninstallString    REG_SZ    \"C:\\Tarnel Test\\tarnel-uninstall.exe\" -quiet"),
           std::string("NoModify    REG_DWORD    0x1"),
           std::string("NoRepair    REG_DWORD    0x1"),
           std::string("EstimatedSize    REG_DWORD    0x"),
           std::string("InstallDate    REG_SZ    20"),
           std::string("URLInfoAbout    REG_SZ    ") + TARNEL_TEST_DEFAULT_SERVER,
       }) {
    EXPECT_NE(entry.find(value), std::string::npos) << value << "\n" << entry;
  }

  // The shortcut script went to PowerShell, was deleted, and its outcome was logged.
  auto runs = powershellRuns();
  ASSERT_EQ(runs.size(), 1u);
  const std::string script = temp() + "\\tarnel-shortcuts.ps1";
  EXPECT_EQ(runs[0], "-NoProfile\n-ExecutionPolicy\nBypass\n-File\n" + script + "\n--- script ---\n\xEF\xBB\xBF" +
                         installer::shortcutScript(kTestDir));
  EXPECT_FALSE(fileExists(script));
  const std::string log = readBytes(temp() + "\\tarnel-shortcuts.log");
  EXPECT_NE(log.find(" err=<nil> out=powershell stand-in: recorded 5 arguments"), std::string::npos) << log;
  EXPECT_TRUE(guitest::processCount("tarnel-gui.exe") == 0) << "a silent install starts nothing";
  EXPECT_NE(readBytes(std::string(kTestDir) + "\\install.log").find("] " + std::string(installer::texts::kInstalledLog) + TARNEL_TEST_DEFAULT_SERVER),
            std::string::npos);
  EXPECT_NE(readBytes(std::string(kTestDir) + "\\installed-files.txt").find("gost.exe\r\ntarnel-uninstall.exe\r\nREADME.txt\r\n"),
            std::string::npos);
  std::filesystem::remove_all(kTestDir);
}

// "浏览…" may pick a folder with someone else's read-me in it.
TEST_F(SilentInstall, LeavesAFileThatIsNotOursAndSaysWhichOne) {
  const std::string dir = dir_ + "\\shared";
  ASSERT_TRUE(platform::createDirectories(dir, 0755).ok());
  ASSERT_TRUE(platform::writeFile(dir + "\\README.txt", "someone's read-me", 0644).ok());
  Outcome run = runSetup({"-quiet", "-dir", dir});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find(strprintf(installer::texts::kNotOurs, (dir + "\\README.txt").c_str())), std::string::npos)
      << run.output;
  EXPECT_EQ(readBytes(dir + "\\README.txt"), "someone's read-me");
  EXPECT_FALSE(fileExists(dir + "\\tarneld.exe"));
}

// Hands `path` to the Unix user "nobody" with chown, which Wine starts as the Unix program
// it is (its end cannot be waited for, only seen); Wine then names that user's SID as the
// owner. Needs root, as the build machines run.
void handToAnotherUser(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  ASSERT_NE(unixName, nullptr) << "these tests run under Wine";
  char* name = unixName(platform::widen(path).c_str());
  ASSERT_NE(name, nullptr) << path;
  platform::SpawnOptions options;
  options.program = "Z:\\usr\\bin\\chown";
  options.args = {"65534", name};
  HeapFree(GetProcessHeap(), 0, name);
  auto chown = platform::spawn(options);
  ASSERT_TRUE(chown.ok()) << chown.error().text();
  EXPECT_TRUE(waitUntil([&] {
    auto theirs = platform::ownedByAnotherUser(path);
    return theirs && *theirs;
  })) << path << " is still ours: chown needs root";
}

// A folder another user owns, or a file in it, could be changed under us by that user:
// refused with a code of its own, and nothing is written there, not even the log.
TEST_F(SilentInstall, RefusesAFolderOrAFileInItOfAnotherUser) {
  const std::string dir = dir_ + "\\theirs";
  const struct {
    std::string theirs;
    const char* text;
  } cases[] = {{dir, installer::texts::kForeignFolder},
               {dir + "\\notes.txt", installer::texts::kForeignEntry}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::createDirectories(dir, 0755).ok());
    ASSERT_TRUE(platform::writeFile(dir + "\\notes.txt", "n", 0644).ok());
    ASSERT_NO_FATAL_FAILURE(handToAnotherUser(c.theirs));
    Outcome run = runSetup({"-quiet", "-noreg", "-noshortcuts", "-dir", dir});
    EXPECT_EQ(run.code, installer::kExitForeignOwner) << run.output;
    const std::string refused = strprintf(c.text, c.theirs.c_str());
    EXPECT_TRUE(run.output.starts_with(installer::texts::kInstallFailedLine + refused)) << run.output;
    auto left = platform::listFolder(dir);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left->size(), 1u) << "only notes.txt: no program, no install.log";
    std::filesystem::remove_all(std::filesystem::path(platform::widen(dir)));
  }
}

TEST_F(SilentInstall, KeepsTheConfiguredServiceAddress) {
  ASSERT_TRUE(platform::createDirectories(appData() + "\\Tarnel", 0755).ok());
  ASSERT_TRUE(platform::writeFile(clientJson(), "{\"server\": \"  http://svc.example:8080/ \", \"extra\": 1}", 0644).ok());
  Outcome run = runSetup({"-nolaunch", "-dir", dir_ + "\\app"});
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output, "") << "without -quiet nothing is printed";
  EXPECT_EQ(readBytes(clientJson()), "{\n  \"server\": \"http://svc.example:8080\"\n}");
  expectInstalled(dir_ + "\\app");
  Sleep(1500);
  EXPECT_EQ(guitest::processCount("tarnel-gui.exe"), 0) << "-nolaunch starts nothing";
}

TEST_F(SilentInstall, NoRegLeavesNoEntrySoALaterUpgradeGoesToTheDefaultDirectory) {
  Outcome run = runSetup({"-quiet", "-noreg", "-noshortcuts", "-dir", dir_ + "\\elsewhere"});
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(uninstallEntry(), "");
  EXPECT_TRUE(powershellRuns().empty()) << "-noshortcuts";

  // The GUI started at the end of the upgrade starts the daemon on its fixed port.
  Outcome upgrade = runSetup({"-upgrade", "-quiet"});
  ASSERT_EQ(upgrade.code, 0) << upgrade.output;
  const std::string fallback = localAppData() + "\\Tarnel";
  expectInstalled(fallback);
  EXPECT_NE(readBytes(fallback + "\\update.log").find("[v1.0.13] " + std::string(installer::texts::kUpgradedLog) + "1.0.13\r\n"), std::string::npos);
  EXPECT_NE(uninstallEntry().find("InstallLocation    REG_SZ    " + fallback), std::string::npos);
  EXPECT_TRUE(waitUntil([] { return guitest::processCount("tarnel-gui.exe") == 1; }, 30s));
}

TEST_F(SilentInstall, AnUnknownOptionGetsTheUsage) {
  for (std::vector<std::string> args : {std::vector<std::string>{"-bogus"}, {"-quiet", "C:\\x"}}) {
    Outcome run = runSetup(args);
    EXPECT_EQ(run.code, 2) << args[0];
    EXPECT_NE(run.output.find("Usage of tarnel-setup:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(installer::texts::kHelpUpgrade), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fileExists("C:\\x")) << "nothing installed";
}

// "-dir Tarnel" installed into wherever the installer ran and registered that
// relative name, so every later upgrade went to %TEMP%\Tarnel.
TEST_F(SilentInstall, ARelativeDirectoryIsRefused) {
  for (const char* relative : {"Tarnel", "C:Tarnel", "\\Tarnel"}) {
    Outcome run = runSetup({"-quiet", "-dir", relative});
    EXPECT_EQ(run.code, 2) << relative;
    EXPECT_NE(run.output.find(strprintf(installer::texts::kRelativeDir, relative)), std::string::npos) << run.output;
  }
  EXPECT_EQ(uninstallEntry(), "");
}

// A directory holding "'" (and a name in Chinese) reaches PowerShell quoted, in UTF-8.
TEST_F(SilentInstall, ADirectoryWithAQuoteWorksInTheShortcutScript) {
  const std::string dir = dir_ + "\\张三's Tarnel";
  Outcome run = runSetup({"-quiet", "-dir", dir});
  ASSERT_EQ(run.code, 0) << run.output;
  expectInstalled(dir);
  auto runs = powershellRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("$s.WorkingDirectory = '" + dir_ + "\\张三''s Tarnel'\n"), std::string::npos) << runs[0];
  EXPECT_EQ(runs[0].find("张三's"), std::string::npos) << runs[0];
  EXPECT_EQ(uninstallValue("InstallLocation"), dir);
}

// The registered directory is read whole, although reg.exe would print its Chinese
// name in a code page without those characters, and fold its run of blanks.
TEST_F(SilentInstall, ALaterInstallFindsTheRegisteredDirectoryWhateverItsName) {
  const std::string dir = dir_ + "\\张三的  程序";
  Outcome first = runSetup({"-quiet", "-dir", dir});
  ASSERT_EQ(first.code, 0) << first.output;
  ASSERT_TRUE(platform::writeFile(dir + "\\README.txt", "an older read-me", 0644).ok());
  Outcome again = runSetup({"-quiet"});
  ASSERT_EQ(again.code, 0) << again.output;
  EXPECT_NE(again.output.find(installer::texts::kInstalledLine + dir), std::string::npos) << again.output;
  expectInstalled(dir);
}

// PowerShell is missing from the system folder: the install still succeeds, and the
// shortcut log says why there are no shortcuts. The powershell.exe on the PATH is
// never run: it could be anyone's.
TEST_F(SilentInstall, WithoutTheSystemToolsTheInstallStillSucceedsAndTheLogSaysWhy) {
  withoutSystemTools();
  Outcome run = runSetup({"-quiet", "-dir", dir_ + "\\app"});
  ASSERT_EQ(run.code, 0) << run.output;
  expectInstalled(dir_ + "\\app");
  const std::string log = readBytes(temp() + "\\tarnel-shortcuts.log");
  EXPECT_NE(log.find(" err=start " + systemPowerShell() + ": "), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(" out=\n")) << log;
  EXPECT_TRUE(powershellRuns().empty()) << "the one on the PATH ran";
  EXPECT_FALSE(fileExists(temp() + "\\tarnel-shortcuts.ps1"));
}

// A program file held open without sharing by a process the stops do not end.
class LockedFile : public SetupProgram {
 protected:
  void lock(const std::string& path) {
    locker_ = Started::start(builtProgram("standins/winhelpers", "lockfile"), {path});
    ASSERT_NE(locker_, nullptr);
    ASSERT_TRUE(waitUntil([&] { return locker_->output().find("locked") != std::string::npos; })) << locker_->output();
  }
  // Ends the holder, so the file can be read again.
  void unlock() {
    (void)platform::killProcess(locker_->pid());
    locker_->wait();
  }
  std::unique_ptr<Started> locker_;
};

// An installed client whose gost.exe is held by a process the stops do not end.
TEST_F(LockedFile, FailsTheSilentInstallAfterTwelveAttemptsNamingTheFile) {
  const std::string dir = dir_ + "\\app";
  ASSERT_EQ(runSetup({"-quiet", "-noreg", "-noshortcuts", "-dir", dir}).code, 0);
  std::filesystem::remove(std::filesystem::path(platform::widen(clientJson())));
  lock(dir + "\\gost.exe");
  auto started = std::chrono::steady_clock::now();
  Outcome run = runSetup({"-quiet", "-dir", dir});
  EXPECT_EQ(run.code, 1);
  // The write's error is the system's: the line up to it.
  const std::string failed = installer::texts::kInstallFailedLine + strprintf(installer::texts::kWriteFailed, "gost.exe", "");
  EXPECT_TRUE(run.output.starts_with(failed)) << run.output;
  // Eleven pauses of 400 ms lie between the twelve attempts (a lower bound, not a timing goal).
  EXPECT_GE(std::chrono::steady_clock::now() - started, 11 * 400ms);
  // All or nothing: the files swapped before the held one are put back, nothing staged stays.
  unlock();
  expectInstalled(dir);
  for (const char* name : {"tarneld.exe", "tarnel-gui.exe", "gost.exe", "README.txt"}) {
    EXPECT_FALSE(fileExists(dir + "\\" + name + ".new")) << name;
    EXPECT_FALSE(fileExists(dir + "\\" + name + ".old")) << name;
  }
  EXPECT_FALSE(fileExists(clientJson()));
}

// A folder picked with "浏览…" that holds someone else's gost.exe: named and left alone.
TEST_F(LockedFile, AForeignFileIsNamedBeforeAnythingIsTried) {
  const std::string dir = dir_ + "\\app";
  ASSERT_TRUE(platform::createDirectories(dir, 0755).ok());
  lock(dir + "\\gost.exe");
  Outcome run = runSetup({"-quiet", "-dir", dir});
  EXPECT_EQ(run.code, 1);
  const std::string notOurs = strprintf(installer::texts::kNotOurs, (dir + "\\gost.exe").c_str());
  EXPECT_TRUE(run.output.starts_with(installer::texts::kInstallFailedLine + notOurs)) << run.output;
  EXPECT_FALSE(fileExists(dir + "\\tarneld.exe"));
}

TEST_F(LockedFile, AnUpgradeWithQuietStillShowsItsFailure) {
  const std::string dir = dir_ + "\\app";
  ASSERT_EQ(runSetup({"-quiet", "-noreg", "-noshortcuts", "-dir", dir}).code, 0);
  lock(dir + "\\tarneld.exe");
  auto setup = startSetup({"-upgrade", "-quiet", "-dir", dir});
  ASSERT_NE(setup, nullptr);
  // The write's error is the system's: the text up to it.
  const std::string writeFailed = strprintf(installer::texts::kWriteFailed, "tarneld.exe", "");
  answerBox(setup->pid(), installer::texts::kUpgradeFailedTitle, writeFailed, IDOK);
  EXPECT_EQ(setup->wait(), 1);
  const std::string log = readBytes(dir + "\\update.log");
  EXPECT_NE(log.find("[v1.0.13] " + std::string(installer::texts::kUpgradeFailedLog) + writeFailed), std::string::npos) << log;
  EXPECT_EQ(guitest::processCount("tarnel-gui.exe"), 0) << "nothing ran before, so nothing is started";
  unlock();
  expectInstalled(dir);
}

}  // namespace
}  // namespace tarnel::setuptest
