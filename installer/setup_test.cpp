/*
 * Tests for Installer, run against FakeMachine, which records each mkdir, write, rename, remove,
 * run, start, protect and registry action as a text event and lets a test inject failures through
 * hooks such as onWrite, onRename, onRun and onStart or through fields. Each test builds a fresh
 * fake, often seeds files and programs, makes an Installer over it with a zipped payload (and
 * sometimes a release), then calls install, upgrade, stopClients, createShortcuts or a log writer.
 * It then compares filtered events, the files left, registry writes and exit codes. runsOf and
 * eventsOf turn the fake's records into strings so that order can be compared as whole vectors.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "installer/fake_machine.h"
#include "installer/install.h"
#include "installer/install_files.h"
#include "installer/install_folder.h"
#include "installer/shortcuts.h"
#include "installer/uninstall.h"
#include "platform/paths.h"
#include "platform/system_folder.h"
#include "testsupport/test_zip.h"

namespace tarnel::installer {
namespace {

using namespace std::chrono_literals;
using platform::joinPath;
using testing::FakeMachine;
using testsupport::zipOf;

// Entry order matters to the tests below: the install writes entries in this order, writeWithRetry
// tests pick entries()[0] (the 6-byte daemon) and entries()[1] (the GUI), and the corrupt-payload
// case patches central record 3, README.txt.
const std::string kPayload = zipOf({{"tarneld.exe", "daemon"}, {"tarnel-gui.exe", "gui"}, {"gost.exe", "engine"},
                                    {"README.txt", "read me", false}});
// The fake treats this folder as inside the user's profile, so installs here record no protect
// event.
const std::string kDir = joinPath("root", "Tarnel");
// The only program createShortcuts is expected to run: a full path under the fake's system folder.
const std::string kPowerShell =
    joinPath(joinPath(joinPath(platform::systemFolder(), "WindowsPowerShell"), "v1.0"), "powershell.exe");

// Joins each matching run's arguments with single spaces and no leading blank, e.g. {"-NoProfile",
// "-File", "s"} gives "-NoProfile -File s"; runs of other programs are skipped.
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

// Events of these kinds only, in order.
std::vector<std::string> eventsOf(const FakeMachine& m, const std::vector<std::string>& kinds) {
  std::vector<std::string> out;
  for (const auto& e : m.events) {
    for (const std::string& kind : kinds) {
      // A prefix match, so "remove " + kDir keeps removals inside the install folder and drops the
      // shortcut script's removal from TMP; the break adds an event once even when two kinds match
      // it.
      if (e.starts_with(kind)) {
        out.push_back(e);
        break;
      }
    }
  }
  return out;
}

// An install over a folder that holds an older daemon listed in installed-files.txt must stage
// every payload file as .new, move the old daemon aside, rename the staged files in, then write
// the list, drop the .old file, and only then make shortcuts, write uninstall.ps1 and register.
TEST(Install, WritesBesideThenSwapsByRenamesThenRegisters) {
  FakeMachine m;
  const std::string daemon = joinPath(kDir, "tarneld.exe");
  m.files[daemon] = "old daemon";
  m.files[joinPath(kDir, "installed-files.txt")] = "tarneld.exe\r\n";
  Installer setup(m, kPayload);
  ASSERT_TRUE(setup.install(kDir, false, false).ok());

  const std::string script = joinPath("TMP", "tarnel-shortcuts.ps1");
  std::vector<std::string> expected = {"mkdir " + kDir};
  for (const char* name : {"tarneld.exe", "tarnel-gui.exe", "gost.exe", "README.txt"}) {
    expected.push_back("write " + joinPath(kDir, name) + ".new");
  }
  // Only tarneld.exe existed before, so it is the only file moved aside; files new to the folder
  // get no .old copy.
  expected.push_back("rename " + daemon + " > " + daemon + ".old");
  for (const char* name : {"tarneld.exe", "tarnel-gui.exe", "gost.exe", "README.txt"}) {
    expected.push_back("rename " + joinPath(kDir, name) + ".new > " + joinPath(kDir, name));
  }
  expected.push_back("write " + joinPath(kDir, "installed-files.txt"));
  expected.push_back("remove " + daemon + ".old");
  expected.push_back("write " + script);
  expected.push_back("run " + kPowerShell);
  expected.push_back("write " + joinPath(kDir, "uninstall.ps1"));
  expected.push_back("registry Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel");
  EXPECT_EQ(eventsOf(m, {"write ", "mkdir ", "run ", "rename ", "remove " + kDir, "registry "}), expected);
  EXPECT_EQ(m.files[daemon], "daemon");
  EXPECT_EQ(m.files[joinPath(kDir, "README.txt")], "read me");
  EXPECT_EQ(m.files[joinPath(kDir, "uninstall.ps1")], uninstallScript());
  // The list names every payload entry plus each file the installer makes or may make
  // (uninstall.ps1, both logs and the list itself), each ending in CRLF.
  EXPECT_EQ(m.files[joinPath(kDir, "installed-files.txt")],
            "tarneld.exe\r\ntarnel-gui.exe\r\ngost.exe\r\nREADME.txt\r\nuninstall.ps1\r\nupdate.log\r\ninstall.log\r\n"
            "installed-files.txt\r\n");
  EXPECT_TRUE(eventsOf(m, {"protect "}).empty()) << "inside the user's profile the folder is the user's already";
  for (const auto& [path, bytes] : m.files) {
    EXPECT_FALSE(path.ends_with(".new") || path.ends_with(".old")) << path << " left behind";
  }
  // The fake keeps one entry per registry call, so one call here means all values went in a single
  // write.
  ASSERT_EQ(m.registryWrites.size(), 1u) << "the whole entry in one go, without a reg.exe run per value";
  const auto& entry = m.registryWrites[0].second;
  EXPECT_EQ(entry.at(0), (platform::RegistryValue{"DisplayName", "Tarnel Client", {}}));
  // The four entries hold 6 + 3 + 6 + 7 = 22 bytes, which round up to 1 KiB.
  EXPECT_EQ(entry.at(9), (platform::RegistryValue{"EstimatedSize", "", 1})) << "the payload in KiB, rounded up";
  EXPECT_EQ(entry.at(10), (platform::RegistryValue{"InstallDate", "20261204", {}})) << "the local day";
  EXPECT_TRUE(runsOf(m, "reg.exe").empty());
  EXPECT_TRUE(runsOf(m, "taskkill").empty()) << "processes are stopped through the process list";
}

// Only this user's programs run from the install folder, and the daemon's own engine
// wherever it lies; a GOST of the user's own, or a copy of the client elsewhere, runs on.
TEST(StopClients, EndsOnlyOurProgramsGuiFirst) {
  FakeMachine m;
  const std::string other = joinPath("root", "Tools");
  // Each program is {pid, parent pid, path}. Ours: 11 and 12 in the folder (case ignored), 13 as a
  // child of our daemon, 16 by its path though its parent is a foreign copy. Not ours: 14, 15 and
  // 17, whose folder only starts with the install folder's name.
  m.programs = {
      {11, 1, joinPath(kDir, "tarnel-gui.exe")},
      {12, 11, joinPath(kDir, "TARNELD.EXE")},  // letter case does not matter on Windows
      {13, 12, joinPath(other, "gost.exe")},     // started by our daemon with another engine
      {14, 1, joinPath(other, "gost.exe")},      // the user's own
      {15, 1, joinPath(other, "tarneld.exe")},   // another copy of the client
      {16, 15, joinPath(kDir, "gost.exe")},      // beside our programs, so ours
      {17, 1, joinPath(kDir + "-old", "tarnel-gui.exe")},
  };
  Installer setup(m, kPayload);
  RunningClients was = setup.stopClients(kDir);
  EXPECT_TRUE(was.gui);
  EXPECT_TRUE(was.daemon);
  // The GUI is first asked to close and given 500 ms, then every program of ours is ended in pid
  // order, then one 100 ms wait follows.
  EXPECT_EQ(eventsOf(m, {"close ", "end ", "sleep "}),
            (std::vector<std::string>{"close 11", "sleep 500", "end 11", "end 12", "end 13", "end 16", "sleep 100"}));
  std::vector<int> left;
  for (const auto& p : m.programs) left.push_back(p.pid);
  EXPECT_EQ(left, (std::vector<int>{14, 15, 17}));

  // With nothing of ours running there is no close request, no ending and no wait.
  FakeMachine idle;
  idle.programs = {{14, 1, joinPath(other, "gost.exe")}};
  Installer quiet(idle, kPayload);
  was = quiet.stopClients(kDir);
  EXPECT_FALSE(was.gui || was.daemon);
  EXPECT_TRUE(idle.events.empty()) << "nothing of ours runs: no waits at all";
}

// The old version as a user has it: its files, its GUI and daemon running.
struct OldVersion {
  // The four payload files with old contents, a list that names exactly them, and notes.txt, which
  // is not listed and must survive every upgrade.
  std::map<std::string, std::string> files = {{joinPath(kDir, "tarneld.exe"), "old daemon"},
                                              {joinPath(kDir, "tarnel-gui.exe"), "old gui"},
                                              {joinPath(kDir, "gost.exe"), "old engine"},
                                              {joinPath(kDir, "README.txt"), "old read me"},
                                              {joinPath(kDir, "installed-files.txt"),
                                               "tarneld.exe\r\ntarnel-gui.exe\r\ngost.exe\r\nREADME.txt\r\n"},
                                              {joinPath(kDir, "notes.txt"), "the user's"}};
  // Replaces the fake's files wholesale and runs the old GUI (21) with the daemon (22) as its
  // child.
  void putOn(FakeMachine& m) const {
    m.files = files;
    m.programs = {{21, 1, joinPath(kDir, "tarnel-gui.exe")}, {22, 21, joinPath(kDir, "tarneld.exe")}};
  }
};

TEST(Upgrade, KeepsTheOldFilesUntilTheNewGuiRuns) {
  FakeMachine m;
  OldVersion{}.putOn(m);
  Installer setup(m, kPayload);
  ASSERT_TRUE(setup.upgrade(kDir, true, true).ok());
  const std::string gui = joinPath(kDir, "tarnel-gui.exe");
  auto steps = eventsOf(m, {"start ", "remove "});
  // One start and four removals: each of the four old payload files was moved aside as .old, and
  // the new GUI starts before the first of them goes, so a failed start could still bring them
  // back.
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0], "start " + gui);
  EXPECT_EQ(steps[1], "remove " + joinPath(kDir, "tarneld.exe.old"));
  EXPECT_EQ(m.files[gui], "gui");
  EXPECT_EQ(m.files[joinPath(kDir, "notes.txt")], "the user's");
  EXPECT_EQ(m.files.count(gui + ".old"), 0u);
  EXPECT_TRUE(m.running(m.nextPid)) << "the new GUI runs";
}

// An update never takes the user back to an older release: refused before anything is
// looked at, stopped or written, so the installed version runs on. The same release
// again is a repair; without an entry there is nothing to compare with.
TEST(Upgrade, RefusesAReleaseOlderThanTheInstalledOne) {
  const OldVersion old;
  const struct {
    std::optional<std::string> installed;
    const char* offered;
    bool refused;
  } cases[] = {
      {"1.10.0", "1.9.0", true},  // numbers, not text
      {"1.0.14", "1.0.13", true},
      {"v2.0.0", "1.9.9", true},
      {"1.0.14-beta", "1.0.13", true},
      {"1.0.13", "1.0.13", false},
      {"1.0.13-beta", "1.0.13", false},  // the suffix plays no part (as in the update check)
      {" 1.0.13\r\n", "1.0.13", false},
      {"1.9.0", "1.10.0", false},
      {"", "1.0.13", false},
      {"garbage", "1.0.13", false},  // reads as 0.0.0
      {std::nullopt, "1.0.13", false},
  };
  // Versions compare as numbers after a leading "v", a suffix and surrounding blanks are dropped;
  // an empty or unreadable installed version counts as 0.0.0 and a missing entry compares with
  // nothing, so neither refuses.
  for (const auto& c : cases) {
    const std::string what = c.installed.value_or("(no entry)") + " installed, " + c.offered + " offered";
    FakeMachine m;
    old.putOn(m);
    // The fake's registry keys values as subkey, a bar, then the value name.
    if (c.installed) m.registry[std::string(kUninstallSubkey) + "|DisplayVersion"] = *c.installed;
    Installer setup(m, kPayload, c.offered);
    Status s = setup.upgrade(kDir, false, false);
    if (!c.refused) {
      ASSERT_TRUE(s.ok()) << what << ": " << describe(s);
      ASSERT_EQ(m.registryWrites.size(), 1u) << what;
      // An accepted upgrade registers the offered release as the entry's second value.
      EXPECT_EQ(m.registryWrites[0].second.at(1), (platform::RegistryValue{"DisplayVersion", c.offered, {}}))
          << what;
      continue;
    }
    ASSERT_FALSE(s.ok()) << what;
    // exitCodeOf finds OlderThanInstalled in the error and maps it to its own code, apart from the
    // generic 1.
    EXPECT_EQ(exitCodeOf(s), kExitOlderThanInstalled) << what;
    EXPECT_EQ(s.error().text(), "已安装的 Tarnel " + *c.installed + " 比这个安装程序带来的 " + c.offered +
                                    " 更新，不会换回旧版本；已安装的版本保持原样")
        << what;
    // No event at all: the refusal comes before any program is stopped, any owner is checked or
    // any file is touched.
    EXPECT_TRUE(m.events.empty()) << what << ": nothing stopped, checked, started or written";
    EXPECT_EQ(m.files, old.files) << what;
    EXPECT_EQ(m.programs.size(), 2u) << what << ": the installed GUI and daemon run on";
  }
  // What the entry says reaches the box as one bounded line.
  FakeMachine m;
  // A newline plus 500 letters: the message must show the newline escaped as \x0a and stay under
  // 200 characters.
  m.registry[std::string(kUninstallSubkey) + "|DisplayVersion"] = "9.0.0\n" + std::string(500, 'x');
  Installer setup(m, kPayload, "1.0.13");
  Status s = setup.upgrade(kDir, true, true);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("9.0.0\\x0axxx"), std::string::npos) << s.error().text();
  EXPECT_LT(s.error().text().size(), 200u) << s.error().text();
}

// Whatever fails, the old version is back byte for byte, nothing new or staged is
// left, and what ran before runs again.
TEST(Install, AFailureLeavesTheOldVersionInPlaceAndRunning) {
  const OldVersion old;
  struct Case {
    const char* what;
    std::function<void(FakeMachine&)> inject;
    std::string error;
  } cases[] = {
      {"the last file held past the retries",
       [](FakeMachine& m) {
         // README.txt is renamed in last, so this fails after every other file is already swapped
         // in; it fails on each retry, and the error reports it as a failed write of that file.
         m.onRename = [](const std::string& from, const std::string&) -> Status {
           if (baseName(from) == "README.txt") return Error("sharing violation");
           return {};
         };
       },
       "写入 README.txt 失败: sharing violation"},
      {"a write that fails half way (disk full)",
       [](FakeMachine& m) {
         // Captures the fake by reference to leave half the staged engine on disk, as a full disk
         // would.
         m.onWrite = [&m](const std::string& path, const std::string& bytes) -> Status {
           if (baseName(path) != "gost.exe.new") return {};
           m.files[path] = bytes.substr(0, bytes.size() / 2);
           return Error("disk full");
         };
       },
       "写入 gost.exe 失败: disk full"},
      {"a new file that reads back otherwise",
       [](FakeMachine& m) { m.garbledOnDisk = "tarnel-gui.exe.new"; },
       "写入 tarnel-gui.exe 失败: 读回的内容与安装包不符"},
      {"the new GUI ends at once",
       [](FakeMachine& m) { m.onStart = [](const std::string&) -> Result<int> { return 99; }; },
       "新版本的客户端未能启动，已恢复原来的版本：它启动后立即退出了"},
  };
  for (Case& c : cases) {
    FakeMachine m;
    old.putOn(m);
    c.inject(m);
    Installer setup(m, kPayload);
    Status s = setup.upgrade(kDir, false, false);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error().text(), c.error) << c.what;
    // Equal maps mean no .new, .old, list or uninstall.ps1 is left and every old file has its old
    // bytes.
    EXPECT_EQ(m.files, old.files) << c.what << ": the old version, byte for byte, and nothing else";
    EXPECT_TRUE(m.registryWrites.empty()) << c.what;
    EXPECT_TRUE(m.runs.empty()) << c.what;
    // The old GUI runs again (and starts its daemon).
    const auto starts = eventsOf(m, {"start "});
    ASSERT_FALSE(starts.empty()) << c.what;
    // The last start is the old GUI's path, so what ran before the upgrade runs again.
    EXPECT_EQ(starts.back(), "start " + joinPath(kDir, "tarnel-gui.exe")) << c.what;
  }
}

// "浏览…" may pick a folder that holds someone else's read-me or GOST: the install
// names it and leaves it, and stops nothing and writes nothing.
TEST(Install, NeverOverwritesAFileThatIsNotOurs) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    bool refused;
  } cases[] = {
      {"someone's GOST", {{joinPath(kDir, "gost.exe"), "their engine"}}, true},
      {"listed as ours, letter case aside", {{joinPath(kDir, "gost.exe"), "e"}, {joinPath(kDir, "installed-files.txt"), "Gost.EXE\r\n"}}, false},
      {"a list that names other files", {{joinPath(kDir, "README.txt"), "r"}, {joinPath(kDir, "installed-files.txt"), "gost.exe\n"}}, true},
      {"an install from before the list", {{joinPath(kDir, "gost.exe"), "e"}, {joinPath(kDir, "uninstall.ps1"), "s"}}, false},
      {"files of other names", {{joinPath(kDir, "notes.txt"), "n"}}, false},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.files = c.files;
    m.programs = {{31, 1, joinPath(kDir, "tarnel-gui.exe")}};
    Installer setup(m, kPayload);
    Status s = setup.install(kDir, true, true);
    // The GUI at pid 31 lies in the folder; the refusal must come before it is stopped.
    EXPECT_EQ(s.ok(), !c.refused) << c.what << ": " << (s ? "" : s.error().text());
    if (!c.refused) continue;
    EXPECT_NE(s.error().text().find("安装目录中已有不属于 Tarnel 的文件 "), std::string::npos) << s.error().text();
    EXPECT_EQ(m.files, c.files) << c.what;
    EXPECT_EQ(m.programs.size(), 1u) << c.what << ": nothing stopped";
  }
}

// Outside the profile (C:\Tarnel, D:\Tools) other users could replace a program that
// then runs as this user; a file already there keeps an entry of its own (Everyone may
// change it, say) until it gets the folder's list too.
TEST(Install, ClosesAFolderOutsideTheProfileAndWhatItHoldsToOtherUsers) {
  FakeMachine m;
  // A folder outside the fake's profile, holding a file, a subfolder with a file, and a link that
  // must not be protected.
  const std::string outside = joinPath("drive", "Tarnel"), old = joinPath(outside, "old");
  m.files[joinPath(outside, "notes.txt")] = "mine";
  m.files[joinPath(old, "gost.exe")] = "an engine of before";
  m.links.insert(joinPath(outside, "elsewhere"));
  Installer setup(m, kPayload);
  ASSERT_TRUE(setup.install(outside, true, true).ok());
  auto steps = eventsOf(m, {"mkdir ", "protect ", "write "});
  const std::vector<std::string> closed = {"protect " + outside, "protect " + joinPath(outside, "notes.txt"),
                                           "protect " + old, "protect " + joinPath(old, "gost.exe")};
  ASSERT_GE(steps.size(), 1 + closed.size());
  EXPECT_EQ(steps[0], "mkdir " + outside);
  // The folder is protected first, then each file and subfolder at every depth, skipping the link,
  // all before the first payload write.
  EXPECT_EQ(std::vector<std::string>(steps.begin() + 1, steps.begin() + 1 + closed.size()), closed)
      << "the folder first, then what it holds (a link left alone: the list would go where it leads), "
         "all before any program is written";

  // Clearing events makes the count below cover only the second install; rootling's folder starts
  // with the profile's name but is outside it, and being empty only the folder itself is
  // protected.
  m.events.clear();
  ASSERT_TRUE(setup.install(joinPath("rootling", "Tarnel"), true, true).ok());
  EXPECT_EQ(eventsOf(m, {"protect "}).size(), 1u) << "a folder merely named like the profile is outside it";
}

// "Inside the profile" is judged where the folder really lies: ".." goes by the text (as
// Windows reads it), then a junction by what the system says it leads to.
TEST(InstallFolder, InsideTheProfileIsJudgedOnTheCanonicalFolder) {
  const struct {
    const char* typed;
    const char* canonical;
    bool inside;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Local\\Tarnel", "C:\\Users\\me\\AppData\\Local\\Tarnel", true},
      {"c:/users/ME/appdata//Local/./Tarnel/", "C:\\Users\\me\\AppData\\Local\\Tarnel", true},
      {"C:\\Users\\me\\..\\Public\\Tarnel", "C:\\Users\\Public\\Tarnel", false},
      {"C:\\Users\\me/../me/Tarnel", "C:\\Users\\me\\Tarnel", true},
      {"C:\\Users\\me\\Link\\Tarnel", "D:\\Elsewhere\\Tarnel", false},  // a junction out of the profile
      {"C:\\Users\\me\\Link\\..\\Tarnel", "C:\\Users\\me\\Tarnel", true},
      {"C:\\Users\\meter\\Tarnel", "C:\\Users\\meter\\Tarnel", false},
      {"C:\\Users\\me", "C:\\Users\\me", true},  // the profile itself is the user's already
      {"C:\\Users\\me\\..\\..\\..\\..\\Tarnel", "C:\\Tarnel", false},  // ".." stops at the drive
      {"\\\\?\\C:\\Users\\me\\Tarnel", "C:\\Users\\me\\Tarnel", true},
      {"C:\\Users\\me.\\Tarnel. ", "C:\\Users\\me\\Tarnel", true},  // Windows drops these periods and blanks
      {"\\\\server\\share\\..\\Tarnel", "\\\\server\\share\\Tarnel", false},  // nor above a share
      {"\\\\?\\UNC\\server\\share\\Tarnel", "\\\\server\\share\\Tarnel", false},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.profile = "C:\\Users\\me";
    // What the fake system reports as each folder's final path; Link leads out of the profile, so
    // a path through it is judged by where it lands.
    m.finals = {{"C:\\Users\\me", "C:\\Users\\me"},
                {"C:\\Users\\me\\AppData", "C:\\Users\\me\\AppData"},
                {"C:\\Users\\me\\Link", "D:\\Elsewhere"},
                {"C:\\Users", "C:\\Users"}};
    const std::string canonical = canonicalPath(m, c.typed);
    EXPECT_EQ(canonical, c.canonical) << c.typed;
    // "meter" against "me" shows that inside is judged by whole path components, not by a text
    // prefix.
    EXPECT_EQ(isInside(canonical, canonicalPath(m, m.profileDir())), c.inside) << c.typed;
    Installer setup(m, kPayload);
    ASSERT_TRUE(setup.install(c.typed, true, true).ok()) << c.typed;
    // A protect event for the typed path appears exactly when the canonical folder lies outside
    // the profile.
    EXPECT_EQ(eventsOf(m, {"protect " + std::string(c.typed)}).empty(), c.inside) << c.typed;
  }
}

// Another user's folder, or anything in it at any depth, could be changed under us by
// that user: refused before anything is stopped or written, with a code of its own.
TEST(InstallFolder, RefusesAFolderOrAnythingInItOfAnotherUser) {
  const std::string sub = joinPath(kDir, "plugins");
  const struct {
    const char* what;
    std::string theirs, unreadable;
    const char* message;  // where the text begins; none: installed
  } cases[] = {
      {"the folder", kDir, "", "安装目录 "},
      {"a file in it", joinPath(kDir, "notes.txt"), "", "安装目录中的 "},
      {"a folder in it", sub, "", "安装目录中的 "},
      {"a file deeper down", joinPath(sub, "hook.dll"), "", "安装目录中的 "},
      {"a file whose owner cannot be read", "", joinPath(kDir, "notes.txt"), "无法确定 "},
      {"everything ours", "", "", nullptr},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.files = {{joinPath(kDir, "tarneld.exe"), "old daemon"}, {joinPath(kDir, "notes.txt"), "n"},
               {joinPath(sub, "hook.dll"), "h"}, {joinPath(kDir, "installed-files.txt"), "tarneld.exe\r\n"}};
    // Each case marks at most one path as another user's or as having an owner that cannot be
    // read.
    m.othersOwn = {c.theirs};
    m.ownerUnreadable = {c.unreadable};
    m.programs = {{31, 1, joinPath(kDir, "tarnel-gui.exe")}};
    const auto before = m.files;
    Installer setup(m, kPayload);
    Status s = setup.install(kDir, true, true);
    if (!c.message) {
      EXPECT_TRUE(s.ok()) << c.what << ": " << describe(s);
      EXPECT_EQ(exitCodeOf(s), 0);
      continue;
    }
    ASSERT_FALSE(s.ok()) << c.what;
    const std::string named = c.theirs.empty() ? c.unreadable : c.theirs;
    // The message begins with a case's own wording, then names the path at fault.
    EXPECT_TRUE(s.error().text().starts_with(c.message + named)) << c.what << ": " << s.error().text();
    EXPECT_EQ(exitCodeOf(s), kExitForeignOwner) << c.what;
    EXPECT_EQ(m.files, before) << c.what << ": nothing written";
    EXPECT_EQ(m.programs.size(), 1u) << c.what << ": nothing stopped";
    EXPECT_TRUE(eventsOf(m, {"mkdir ", "write ", "protect "}).empty()) << c.what;
    // The wizard asks the same before it even checks the service.
    EXPECT_EQ(setup.checkFolderIsOurs(kDir).error().text(), s.error().text()) << c.what;
  }
  FakeMachine fresh;
  // The folder does not exist yet; the install makes it, and no owner is asked at all.
  fresh.othersOwn = {joinPath("root", "New")};  // would be theirs, had it stood
  Installer setup(fresh, kPayload);
  EXPECT_TRUE(setup.install(joinPath("root", "New"), true, true).ok())
      << "a folder this install makes is ours";
  EXPECT_TRUE(eventsOf(fresh, {"owner "}).empty());
  fresh.failMkdir = joinPath("root", "Other");
  // A failed mkdir is neither a foreign owner nor an older release, so exitCodeOf falls through to
  // 1.
  EXPECT_EQ(exitCodeOf(setup.install(fresh.failMkdir, true, true)), 1) << "any other failure";
}

TEST(Install, LeavesOutShortcutsAndRegistryWhenAsked) {
  FakeMachine m;
  Installer setup(m, kPayload);
  ASSERT_TRUE(setup.install(kDir, true, true).ok());
  // With both flags set, PowerShell never runs and nothing is registered, yet finish still writes
  // uninstall.ps1.
  EXPECT_TRUE(m.runs.empty());
  EXPECT_TRUE(m.registryWrites.empty());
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
  const std::string guide = joinPath(joinPath(kDir, "docs"), "guide");
  // The directory entry "docs/" records no event of its own: only the file's folder is made, once,
  // before its staged write.
  EXPECT_EQ(steps, (std::vector<std::string>{"mkdir " + kDir, "mkdir " + guide,
                                              "write " + joinPath(guide, "a.txt.new"),
                                              "write " + joinPath(kDir, "installed-files.txt"),
                                              "write " + joinPath(kDir, "uninstall.ps1")}));
  EXPECT_EQ(m.files[joinPath(guide, "a.txt")], "a");
}

// Whatever fails, nothing after it runs, and the error says what failed.
TEST(Install, StopsAtTheFirstFailure) {
  {
    FakeMachine m;
    std::string broken = kPayload;
    // Zeroes the CRC-32 at offset 16 of README.txt's central record; the payload is checked before
    // any write, so nothing is written.
    testsupport::put32(broken, testsupport::centralRecord(broken, 3) + 16, 0);  // README.txt's CRC-32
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
    // The fake's mkdir error reaches the caller unchanged.
    EXPECT_EQ(s.error().text(), "mkdir " + kDir + ": denied");
    EXPECT_EQ(m.writeAttempts, 0);
  }
  {
    FakeMachine m;
    // The engine's staged write fails on every attempt, after the daemon and GUI were already
    // staged.
    m.onWrite = [](const std::string& path, const std::string&) -> Status {
      if (baseName(path) == "gost.exe.new") return Error("sharing violation");
      return {};
    };
    Installer setup(m, kPayload);
    Status s = setup.install(kDir, false, false);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "写入 gost.exe 失败: sharing violation");
    // On a first install the staged files of earlier entries are removed again, leaving an empty
    // map.
    EXPECT_TRUE(m.files.empty()) << "a first install that failed leaves nothing behind";
    EXPECT_TRUE(m.runs.empty());
    EXPECT_TRUE(m.registryWrites.empty());
    EXPECT_TRUE(eventsOf(m, {"start "}).empty()) << "nothing ran before, so nothing is started";
  }
}

// Shortcuts, uninstall.ps1 and the registry run in finish after commit, whose results are ignored,
// so a failed PowerShell start and failed .ps1 writes still leave install returning success.
TEST(Install, ShortcutsUninstallScriptAndRegistryNeverFailIt) {
  FakeMachine m;
  m.onRun = [](const FakeMachine::Run& r, std::string*) -> Result<int> {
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
  // Twelve attempts with eleven 400 ms waits between them; no wait follows the last attempt.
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
    // Post-decrement: true for three calls (3, 2, 1), false from the fourth on.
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
  // Each attempt gets all 6 bytes because the entry is read from the archive afresh inside the
  // retried step, not resumed from what a failed write left.
  EXPECT_EQ(seen, "6 6 6 6 ");
  EXPECT_EQ(m.sleeps.size(), 3u);
}

TEST(ExistingInstallDir, ReadsTheRegisteredLocation) {
  // The local application data folder joined with "Tarnel", used whenever no usable location is
  // registered.
  const std::string fallback = defaultInstallDir();
  EXPECT_EQ(baseName(fallback), "Tarnel");
  const std::string value = std::string(kUninstallSubkey) + "|InstallLocation";
  const std::string tested = joinPath(platform::tempDir(), "Tarnel Test"),
                    chinese = joinPath(platform::tempDir(), "张三的  程序");
  struct Case {
    const char* what;
    std::optional<std::string> registered;
    std::string dir;
  } cases[] = {
      {"registered", tested, tested},
      // Exactly as written: reg.exe's printout lost characters outside the console's
      // code page and folded runs of blanks, which named another folder.
      {"non-ASCII and runs of blanks", chinese, chinese},
      {"surrounding blanks", "  " + tested + " \r\n", tested},
      {"empty value", "   ", fallback},
      // An older installer registered "-dir Tarnel" as it was typed.
      {"relative", "Tarnel", fallback},
      {"no such key or value", std::nullopt, fallback},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    if (c.registered) m.registry[value] = *c.registered;
    Installer setup(m, kPayload);
    EXPECT_EQ(setup.existingInstallDir(), c.dir) << c.what;
    // The value is read through the registry API, so no program runs.
    EXPECT_TRUE(m.runs.empty()) << c.what;
  }
}

TEST(CreateShortcuts, RunsTheScriptDeletesItAndLogsTheOutcome) {
  const std::string script = joinPath("TMP", "tarnel-shortcuts.ps1"), log = joinPath("TMP", "tarnel-shortcuts.log");
  FakeMachine m;
  std::string scriptSeen;
  m.onRun = [&](const FakeMachine::Run& r, std::string* out) -> Result<int> {
    // Taken during the run, because the script is removed once PowerShell returns.
    scriptSeen = m.files[script];
    if (out) *out = "made\r\n";
    return 0;
  };
  Installer setup(m, kPayload);
  setup.createShortcuts("C:\\Bob's Tarnel");
  EXPECT_EQ(scriptSeen, "\xEF\xBB\xBF" + shortcutScript("C:\\Bob's Tarnel"));
  EXPECT_EQ(runsOf(m, kPowerShell),
            std::vector<std::string>{"-NoProfile -ExecutionPolicy Bypass -File " + script});
  // The script is removed exactly once, after the run.
  EXPECT_EQ(m.removed, std::vector<std::string>{script});
  // Each log line is the fake clock's time, err= with <nil> on success, and out= with the output
  // as captured, then a newline.
  EXPECT_EQ(m.files[log], "2026-12-04T07:23:10+08:00 err=<nil> out=made\r\n\n");

  // A failed start logs its error text with empty output.
  m.onRun = [](const FakeMachine::Run&, std::string*) -> Result<int> { return Error("start powershell.exe: not found"); };
  setup.createShortcuts("C:\\Tarnel");
  EXPECT_TRUE(m.files[log].ends_with("2026-12-04T07:23:10+08:00 err=start powershell.exe: not found out=\n"))
      << m.files[log];
  m.onRun = [](const FakeMachine::Run&, std::string* out) -> Result<int> {
    *out = "oops";
    return 1;
  };
  setup.createShortcuts("C:\\Tarnel");
  // A nonzero exit code is logged as "exit status" and the code, next to the output.
  EXPECT_TRUE(m.files[log].ends_with(" err=exit status 1 out=oops\n")) << m.files[log];
}

// PowerShell is started by its full path under the system folder: a powershell.exe
// found through PATH or in the current folder could be anyone's. Without a full path
// to the system folder nothing is started, and the log says why.
TEST(CreateShortcuts, StartsPowerShellFromTheSystemFolderOnly) {
  const std::string script = joinPath("TMP", "tarnel-shortcuts.ps1");
  const std::string log = joinPath("TMP", "tarnel-shortcuts.log");
  const struct {
    std::string system;
    // Empty or relative system folders yield no run; only an absolute one leads to kPowerShell.
    std::optional<std::string> runs;
  } cases[] = {
      {platform::systemFolder(), kPowerShell},
      {"", std::nullopt},
      {joinPath("Windows", "System32"), std::nullopt},  // relative: from wherever we run
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.system = c.system;
    Installer setup(m, kPayload);
    setup.createShortcuts(kDir);
    // In every case, run or not, no script is left in TMP.
    EXPECT_FALSE(m.files.count(script)) << c.system << ": the script does not stay behind";
    if (c.runs) {
      ASSERT_EQ(m.runs.size(), 1u) << c.system;
      EXPECT_EQ(m.runs[0].program, *c.runs);
      EXPECT_TRUE(platform::isAbsolutePath(m.runs[0].program)) << m.runs[0].program;
      continue;
    }
    EXPECT_TRUE(m.runs.empty()) << c.system;
    EXPECT_TRUE(m.files[log].ends_with(" err=无法确定系统目录（得到的是“" + c.system +
                                       "”），不会启动 powershell.exe out=\n"))
        << m.files[log];
  }
}

// An Installer made without a release logs kVersion; each call appends one CRLF line whose stamp
// has its T turned to a blank and its offset cut.
TEST(Logs, UpdateAndInstallLogsAppendOneLinePerCall) {
  FakeMachine m;
  Installer setup(m, kPayload);
  setup.writeUpdateLog(kDir, "已升级到 v1.0.13");
  setup.writeUpdateLog(kDir, "升级失败：写入 gost.exe 失败: x");
  EXPECT_EQ(m.files[joinPath(kDir, "update.log")],
            std::string("2026-12-04 07:23:10 [v") + kVersion + "] 已升级到 v1.0.13\r\n" + "2026-12-04 07:23:10 [v" +
                kVersion + "] 升级失败：写入 gost.exe 失败: x\r\n");
  setup.writeInstallLog(kDir, "已安装，服务地址 https://cp.example");
  EXPECT_EQ(m.files[joinPath(kDir, "install.log")],
            std::string("2026-12-04 07:23:10 [v") + kVersion + "] 已安装，服务地址 https://cp.example\r\n");
}

}  // namespace
}  // namespace tarnel::installer
