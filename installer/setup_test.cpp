#include <gtest/gtest.h>

#include <map>

#include "installer/installer.h"
#include "installer/test_zip.h"
#include "platform/paths.h"

namespace tarnel::installer {
namespace {

using namespace std::chrono_literals;
using platform::joinPath;
using testing::zipOf;

// Records what an install does to the machine; files live in a map; failures and
// tool output are scripted per test. It never sleeps, it only notes the waits.
class FakeMachine : public Machine {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> args;
  };
  std::vector<Run> runs;
  std::vector<std::string> events;  // "run taskkill", "sleep 400", "write PATH", "mkdir PATH"
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> registry;  // "subkey|name" → text value
  std::vector<std::string> removed;
  std::vector<std::chrono::milliseconds> sleeps;
  int writeAttempts = 0;

  // Scripted behaviour.
  std::function<Result<int>(const Run&, std::string*)> onRun = [](const Run&, std::string*) { return Result<int>(0); };
  std::function<Status(const std::string& path, const std::string& bytes)> onWrite;
  std::string failMkdir;

  Result<int> run(const std::string& program, const std::vector<std::string>& args, std::string* output) override {
    runs.push_back({program, args});
    events.push_back("run " + program);
    return onRun(runs.back(), output);
  }
  std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name) override {
    auto found = registry.find(subkey + "|" + name);
    if (found == registry.end()) return std::nullopt;
    return found->second;
  }
  Status createDirectories(const std::string& dir) override {
    events.push_back("mkdir " + dir);
    if (dir == failMkdir) return Error("mkdir " + dir + ": denied");
    return {};
  }
  Status writeFile(const std::string& path, const std::string& bytes, int mode) override {
    ++writeAttempts;
    events.push_back("write " + path);
    if (onWrite) {
      if (Status s = onWrite(path, bytes); !s) return s;
    }
    files[path] = bytes;
    return {};
  }
  Status appendFile(const std::string& path, const std::string& bytes) override {
    files[path] += bytes;
    return {};
  }
  void removeFile(const std::string& path) override { removed.push_back(path); }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    events.push_back("sleep " + std::to_string(d.count()));
  }
  Time now() override { return Time{1796340190, 0, 8 * 3600}; }  // 2026-12-04T07:23:10+08:00
  std::string tempDir() override { return "TMP"; }
};

const std::string kPayload = zipOf({{"tarneld.exe", "daemon"}, {"tarnel-gui.exe", "gui"}, {"gost.exe", "engine"},
                                    {"README.txt", "read me", false}});
const std::string kDir = joinPath("root", "Tarnel");

std::vector<std::string> runsOf(const FakeMachine& m, const std::string& program) {
  std::vector<std::string> out;
  for (const auto& r : m.runs) {
    if (r.program != program) continue;
    std::string line;
    for (const auto& a : r.args) line += (line.empty() ? "" : " ") + a;
    out.push_back(line);
  }
  return out;
}

TEST(Install, StopsTheProgramsUnpacksAndRegisters) {
  FakeMachine m;
  Installer setup(m, kPayload);
  ASSERT_TRUE(setup.install(kDir, false, false).ok());

  // Three rounds of stopping, each a polite close, half a second, three forced ends, 400 ms.
  std::vector<std::string> kills = runsOf(m, "taskkill");
  ASSERT_EQ(kills.size(), 12u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(kills[size_t(round * 4)], "/IM tarnel-gui.exe");
    EXPECT_EQ(kills[size_t(round * 4 + 1)], "/IM tarnel-gui.exe /F");
    EXPECT_EQ(kills[size_t(round * 4 + 2)], "/IM tarneld.exe /F");
    EXPECT_EQ(kills[size_t(round * 4 + 3)], "/IM gost.exe /F");
  }
  std::vector<std::string> firstRound(m.events.begin(), m.events.begin() + 7);
  EXPECT_EQ(firstRound, (std::vector<std::string>{"run taskkill", "sleep 500", "run taskkill", "run taskkill",
                                                   "run taskkill", "sleep 400", "run taskkill"}));

  // The programs in archive order, after the directory exists, then the rest.
  std::vector<std::string> writes;
  for (const auto& e : m.events) {
    if (e.starts_with("write ") || e.starts_with("mkdir ") || e.starts_with("run powershell") || e.starts_with("run reg"))
      writes.push_back(e);
  }
  const std::string script = joinPath("TMP", "tarnel-shortcuts.ps1");
  std::vector<std::string> expected = {"mkdir " + kDir,
                                       "write " + joinPath(kDir, "tarneld.exe"),
                                       "write " + joinPath(kDir, "tarnel-gui.exe"),
                                       "write " + joinPath(kDir, "gost.exe"),
                                       "write " + joinPath(kDir, "README.txt"),
                                       "write " + script,
                                       "run powershell.exe",
                                       "write " + joinPath(kDir, "uninstall.ps1")};
  for (int i = 0; i < 8; ++i) expected.push_back("run reg.exe");
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(m.files[joinPath(kDir, "tarneld.exe")], "daemon");
  EXPECT_EQ(m.files[joinPath(kDir, "README.txt")], "read me");
  EXPECT_EQ(m.files[joinPath(kDir, "uninstall.ps1")], uninstallScript());
  EXPECT_EQ(runsOf(m, "reg.exe").front(),
            "add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel /v DisplayName /t REG_SZ /d "
            "Tarnel Client /f");
}

TEST(Install, LeavesOutShortcutsAndRegistryWhenAsked) {
  FakeMachine m;
  Installer setup(m, kPayload);
  ASSERT_TRUE(setup.install(kDir, true, true).ok());
  EXPECT_TRUE(runsOf(m, "powershell.exe").empty());
  EXPECT_TRUE(runsOf(m, "reg.exe").empty());
  EXPECT_EQ(m.files.count(joinPath(kDir, "uninstall.ps1")), 1u);
}

TEST(Install, CreatesTheFoldersOfNestedEntries) {
  FakeMachine m;
  std::string payload = zipOf({{"docs/", ""}, {"docs/guide/a.txt", "a"}});
  Installer setup(m, payload);
  ASSERT_TRUE(setup.install(kDir, true, true).ok());
  std::vector<std::string> steps;
  for (const auto& e : m.events) {
    if (e.starts_with("mkdir") || e.starts_with("write")) steps.push_back(e);
  }
  const std::string docs = joinPath(kDir, "docs"), guide = joinPath(docs, "guide");
  EXPECT_EQ(steps, (std::vector<std::string>{"mkdir " + kDir, "mkdir " + docs, "mkdir " + guide,
                                              "write " + joinPath(guide, "a.txt"), "write " + joinPath(kDir, "uninstall.ps1")}));
}

// Whatever fails, nothing after it runs, and the error says what failed.
TEST(Install, StopsAtTheFirstFailure) {
  {
    FakeMachine m;
    std::string broken = kPayload;
    testing::put32(broken, testing::centralRecord(broken, 3) + 16, 0);  // README.txt's CRC-32
    Installer setup(m, broken);
    Status s = setup.install(kDir, false, false);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text().rfind("安装包数据损坏：", 0), 0u) << s.error().text();
    EXPECT_EQ(m.writeAttempts, 0) << "a corrupt payload replaces nothing";
  }
  {
    FakeMachine m;
    m.failMkdir = kDir;
    Installer setup(m, kPayload);
    Status s = setup.install(kDir, false, false);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "mkdir " + kDir + ": denied");
    EXPECT_EQ(m.writeAttempts, 0);
  }
  {
    FakeMachine m;
    m.onWrite = [](const std::string& path, const std::string&) -> Status {
      if (baseName(path) == "gost.exe") return Error("sharing violation");
      return {};
    };
    Installer setup(m, kPayload);
    Status s = setup.install(kDir, false, false);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "写入 gost.exe 失败: sharing violation");
    EXPECT_EQ(m.files.count(joinPath(kDir, "tarneld.exe")), 1u) << "what was written stays";
    EXPECT_EQ(m.files.count(joinPath(kDir, "README.txt")), 0u);
    EXPECT_TRUE(runsOf(m, "powershell.exe").empty());
    EXPECT_TRUE(runsOf(m, "reg.exe").empty());
  }
}

TEST(Install, ShortcutsUninstallScriptAndRegistryNeverFailIt) {
  FakeMachine m;
  m.onRun = [](const FakeMachine::Run& r, std::string*) -> Result<int> {
    if (r.program == "taskkill") return 128;  // no such process
    return Error("start " + r.program + ": executable file not found in %PATH%");
  };
  m.onWrite = [](const std::string& path, const std::string&) -> Status {
    if (path.ends_with(".ps1")) return Error("disk full");
    return {};
  };
  Installer setup(m, kPayload);
  EXPECT_TRUE(setup.install(kDir, false, false).ok());
}

TEST(WriteWithRetry, TriesTwelveTimesThenNamesTheFile) {
  FakeMachine m;
  m.onWrite = [](const std::string&, const std::string&) { return Status(Error("open: locked")); };
  Installer setup(m, kPayload);
  auto archive = ZipArchive::open(kPayload);
  ASSERT_TRUE(archive.ok());
  Status s = setup.writeWithRetry(joinPath(kDir, "tarnel-gui.exe"), *archive, archive->entries()[1]);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "写入 tarnel-gui.exe 失败: open: locked");
  EXPECT_EQ(m.writeAttempts, 12);
  EXPECT_EQ(m.sleeps, std::vector<std::chrono::milliseconds>(11, 400ms));
}

TEST(WriteWithRetry, WritesTheWholeEntryAgainAfterAFailureHalfWay) {
  FakeMachine m;
  int failures = 3;
  std::string seen;
  // Each failed attempt leaves half the content behind, as a full disk would.
  m.onWrite = [&](const std::string& path, const std::string& bytes) -> Status {
    seen += std::to_string(bytes.size()) + " ";
    if (failures-- > 0) {
      m.files[path] = bytes.substr(0, bytes.size() / 2);
      return Error("disk full");
    }
    return {};
  };
  Installer setup(m, kPayload);
  auto archive = ZipArchive::open(kPayload);
  ASSERT_TRUE(archive.ok());
  ASSERT_TRUE(setup.writeWithRetry("x", *archive, archive->entries()[0]).ok());
  EXPECT_EQ(m.files["x"], "daemon");
  EXPECT_EQ(seen, "6 6 6 6 ");
  EXPECT_EQ(m.sleeps.size(), 3u);
}

TEST(ExistingInstallDir, ReadsTheRegisteredLocation) {
  const std::string fallback = defaultInstallDir();
  EXPECT_EQ(baseName(fallback), "Tarnel");
  const std::string value = std::string(kUninstallSubkey) + "|InstallLocation";
  struct Case {
    const char* what;
    std::optional<std::string> registered;
    std::string dir;
  } cases[] = {
      {"registered", "C:\\Tarnel Test", "C:\\Tarnel Test"},
      // Exactly as written: reg.exe's printout lost characters outside the console's
      // code page and folded runs of blanks, which named another folder.
      {"non-ASCII and runs of blanks", "D:\\张三的  程序\\Tarnel", "D:\\张三的  程序\\Tarnel"},
      {"surrounding blanks", "  C:\\Tarnel \r\n", "C:\\Tarnel"},
      {"empty value", "   ", fallback},
      {"no such key or value", std::nullopt, fallback},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    if (c.registered) m.registry[value] = *c.registered;
    Installer setup(m, kPayload);
    EXPECT_EQ(setup.existingInstallDir(), c.dir) << c.what;
    EXPECT_TRUE(m.runs.empty()) << c.what;
  }
}

TEST(CreateShortcuts, RunsTheScriptDeletesItAndLogsTheOutcome) {
  const std::string script = joinPath("TMP", "tarnel-shortcuts.ps1"), log = joinPath("TMP", "tarnel-shortcuts.log");
  FakeMachine m;
  std::string scriptSeen;
  m.onRun = [&](const FakeMachine::Run& r, std::string* out) -> Result<int> {
    scriptSeen = m.files[script];
    if (out) *out = "made\r\n";
    return 0;
  };
  Installer setup(m, kPayload);
  setup.createShortcuts("C:\\Bob's Tarnel");
  EXPECT_EQ(scriptSeen, "\xEF\xBB\xBF" + shortcutScript("C:\\Bob's Tarnel"));
  EXPECT_EQ(runsOf(m, "powershell.exe"),
            std::vector<std::string>{"-NoProfile -ExecutionPolicy Bypass -File " + script});
  EXPECT_EQ(m.removed, std::vector<std::string>{script});
  EXPECT_EQ(m.files[log], "2026-12-04T07:23:10+08:00 err=<nil> out=made\r\n\n");

  m.onRun = [](const FakeMachine::Run&, std::string*) -> Result<int> { return Error("start powershell.exe: not found"); };
  setup.createShortcuts("C:\\Tarnel");
  EXPECT_TRUE(m.files[log].ends_with("2026-12-04T07:23:10+08:00 err=start powershell.exe: not found out=\n"))
      << m.files[log];
  m.onRun = [](const FakeMachine::Run&, std::string* out) -> Result<int> {
    *out = "oops";
    return 1;
  };
  setup.createShortcuts("C:\\Tarnel");
  EXPECT_TRUE(m.files[log].ends_with(" err=exit status 1 out=oops\n")) << m.files[log];
}

TEST(WriteUpdateLog, AppendsOneLinePerCall) {
  FakeMachine m;
  Installer setup(m, kPayload);
  setup.writeUpdateLog(kDir, "已升级到 v1.0.13");
  setup.writeUpdateLog(kDir, "升级失败：写入 gost.exe 失败: x");
  EXPECT_EQ(m.files[joinPath(kDir, "update.log")],
            std::string("2026-12-04 07:23:10 [v") + kVersion + "] 已升级到 v1.0.13\r\n" + "2026-12-04 07:23:10 [v" +
                kVersion + "] 升级失败：写入 gost.exe 失败: x\r\n");
}

}  // namespace
}  // namespace tarnel::installer
