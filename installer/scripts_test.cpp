/*
 * Checks the generated PowerShell and registry data by text search, since the scripts are not run
 * here. It covers path quoting in single-quoted strings, the lines of the shortcut script, and
 * which removals the uninstall script makes and in what order. It also checks the arguments used
 * to start that script and the exact uninstall entry values. Most checks look for a fixed
 * substring or compare the positions of two.
 */
#include <gtest/gtest.h>

#include "installer/release.h"
#include "installer/shortcuts.h"
#include "installer/uninstall.h"
#include "platform/paths.h"

namespace tarnel::installer {
namespace {

// Single quotes, including the typographic forms PowerShell also treats as quotes, are doubled;
// everything else, dollar signs and non-ASCII names included, passes through unchanged.
TEST(PowerShellQuoting, DoublesEveryQuoteThatEndsAString) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\Tarnel", "C:\\Tarnel"},
      {"C:\\Bob's Tarnel", "C:\\Bob''s Tarnel"},
      {"''", "''''"},
      {"C:\\张三\\Tarnel $(calc)", "C:\\张三\\Tarnel $(calc)"},  // nothing expands inside single quotes
      {"a\u2019b\u2018c\u201Ad\u201Be", "a\u2019\u2019b\u2018\u2018c\u201A\u201Ad\u201B\u201Be"},
  };
  for (const Case& c : cases) EXPECT_EQ(powerShellQuoted(c.in), c.out) << c.in;
}

TEST(ShortcutScript, PointsEveryShortcutAtTheInstalledProgram) {
  const std::string dir = "C:\\Bob's Tarnel";
  // The GUI path is quoted the same way the script should quote it, so the TargetPath and
  // IconLocation lines are matched exactly.
  const std::string gui = powerShellQuoted(platform::joinPath(dir, "tarnel-gui.exe"));
  std::string script = shortcutScript(dir);
  for (const std::string& line : std::vector<std::string>{
           "$shell = New-Object -ComObject WScript.Shell\n",
           "$s = $shell.CreateShortcut((Join-Path $desktop 'Tarnel.lnk'))\n",
           "$s.TargetPath = '" + gui + "'\n",
           "$s.WorkingDirectory = 'C:\\Bob''s Tarnel'\n",
           "$s.IconLocation = '" + gui + ",0'\n",
           "$s.Description = 'Tarnel Client'\n",
           "$menu = Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel'\n",
           "New-Item -ItemType Directory -Force -Path $menu | Out-Null\n",
           "$s = $shell.CreateShortcut((Join-Path $menu 'Tarnel.lnk'))\n",
           "$s = $shell.CreateShortcut((Join-Path $menu 'Uninstall Tarnel.lnk'))\n",
           "$s.TargetPath = '" + powerShellQuoted(platform::joinPath(dir, "tarnel-uninstall.exe")) + "'\n",
           "$s.Description = 'Uninstall Tarnel'\n",
           "ie4uinit.exe') -ArgumentList '-show' -NoNewWindow -Wait -ErrorAction SilentlyContinue\n",
       }) {
    EXPECT_NE(script.find(line), std::string::npos) << line;
  }
  // A quote in the folder name must be doubled everywhere, WorkingDirectory included, or the raw
  // text would surface here.
  EXPECT_EQ(script.find("Bob's"), std::string::npos) << "an undoubled quote ends the string";
  // Three shortcuts, each saved.
  size_t saves = 0;
  // Advancing past each match counts every "$s.Save()" once: the desktop, start menu and uninstall
  // shortcuts make three.
  for (size_t at = 0; (at = script.find("$s.Save()\n", at)) != std::string::npos; ++at) ++saves;
  EXPECT_EQ(saves, 3u);
}

TEST(UninstallScript, RemovesOnlyWhatWasInstalled) {
  const std::string script = uninstallScript();
  EXPECT_EQ(script.find('\r'), std::string::npos) << "LF line ends only";
  // The switch parameter must come first, and errors are silenced for the whole script.
  EXPECT_TRUE(script.starts_with("param([switch]$RemoveData)\n$ErrorActionPreference = 'SilentlyContinue'\n"));
  for (const char* part : {"Get-Process -Name 'tarnel-gui', 'tarneld', 'gost' | Where-Object { $_.Path -and "
                           "((Split-Path -Parent $_.Path) -eq $dir) } | Stop-Process -Force\n",
                           "Start-Sleep -Milliseconds 800\n",
                           "'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel') -Tree\n",
                           "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel' -Recurse -Force\n",
                           "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' -Name 'Tarnel' -Force\n",
                           "(Join-Path $env:LOCALAPPDATA 'Tarnel\\updates') -Tree\n",
                           "Set-Location $env:TEMP\n",
                           "$list = Join-Path $dir 'installed-files.txt'\n",
                           "foreach ($name in @(Get-Content -LiteralPath $list))",
                           "if (-not (Get-ChildItem -LiteralPath $dir -Force)) { Remove-Item -LiteralPath $dir -Force }\n"}) {
    EXPECT_NE(script.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(script.find("Stop-Process -Name"), std::string::npos) << "never every process of a name";
  EXPECT_EQ(script.find("$dir -Recurse"), std::string::npos) << "the folder itself is never removed with its content";
  // client.json, state.json and the logs go only with the switch, after the programs.
  const size_t removeData = script.find("if ($RemoveData) {\n");
  ASSERT_NE(removeData, std::string::npos);
  // Data removal must come after the loop over the installed-files list, and the settings folder
  // and log names after that.
  EXPECT_GT(removeData, script.find("foreach ($name in @(Get-Content -LiteralPath $list))"));
  EXPECT_GT(script.find("Remove-Entry (Join-Path $env:APPDATA 'Tarnel') -Tree\n"), removeData);
  EXPECT_GT(script.find("'gui.log', 'tarneld.log', 'tarneld.log.1'"), removeData);
  // Neither recursive nor walked removal of the LOCALAPPDATA Tarnel folder may appear, only
  // removal of its log files.
  for (const char* whole : {"$env:LOCALAPPDATA 'Tarnel') -Recurse", "$env:LOCALAPPDATA 'Tarnel') -Tree"}) {
    EXPECT_EQ(script.find(whole), std::string::npos) << "the programs may live there: only the log files go";
  }
}

// A junction or symbolic link someone left in the install, data or start-menu folder
// leads elsewhere: the script removes the link and never what it leads to. Wine has
// no PowerShell, so the text is checked where each removal happens.
TEST(UninstallScript, RemovesALinkItselfAndNeverWhatItLeadsTo) {
  const std::string script = uninstallScript();
  const std::string head = "function Remove-Entry([string]$path, [switch]$Tree) {\n";
  const size_t begin = script.find(head);
  ASSERT_NE(begin, std::string::npos);
  // The body runs from the function head to the first closing "\n}\n" after it; the +3 keeps that
  // newline, brace and newline.
  const std::string body = script.substr(begin, script.find("\n}\n", begin) + 3 - begin);
  // The link is looked at before anything walks or removes, and goes by itself: a
  // non-recursive delete of the link (RemoveDirectory or DeleteFile), then nothing more.
  const size_t linkCheck = body.find(
      "  if ($item.Attributes -band [IO.FileAttributes]::ReparsePoint) {\n"
      "    try { $item.Delete() } catch {}\n"
      "    return\n"
      "  }\n");
  ASSERT_NE(linkCheck, std::string::npos) << body;
  // The item must be fetched before its reparse flag is tested.
  EXPECT_LT(body.find("$item = Get-Item -LiteralPath $path -Force\n"), linkCheck);
  for (const char* after : {"Get-ChildItem", "Remove-Item", "Remove-Entry $child"}) {
    // Walking, removal and recursion must all come after the link check, so a link returns before
    // any of them.
    EXPECT_GT(body.find(after), linkCheck) << after;
  }
  // -Recurse must not appear anywhere in the function; a tree is removed by the function's own
  // recursion instead.
  EXPECT_EQ(body.find("-Recurse"), std::string::npos) << body;
  // A folder is walked only when asked; otherwise it goes only when empty.
  EXPECT_NE(
      body.find("    if ($Tree) {\n      foreach ($child in @(Get-ChildItem -LiteralPath $path -Force)) {\n"
                "        Remove-Entry $child.FullName -Tree\n"),
      std::string::npos)
      << body;

  // Outside the function only the registry is removed recursively, and a folder by
  // Remove-Item only once it shows nothing (a link to an empty folder goes alone).
  const std::string rest = script.substr(0, begin) + script.substr(begin + body.size());
  std::vector<std::string> guarded;
  // Scans the script without the function, line by line. Lines naming an HKCU key are skipped,
  // every other line must lack -Recurse, and lines calling Remove-Item are gathered.
  for (size_t from = 0, end; (end = rest.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = rest.substr(from, end - from);
    if (line.find("'HKCU:\\") != std::string::npos) continue;
    EXPECT_EQ(line.find("-Recurse"), std::string::npos) << line;
    if (line.find("Remove-Item") == std::string::npos) continue;
    guarded.push_back(line);
  }
  // Exactly two Remove-Item calls remain, each guarded by an emptiness test on the logs folder or
  // the install folder.
  EXPECT_EQ(
      guarded,
      (std::vector<std::string>{
          "  if (-not (Get-ChildItem -LiteralPath $logs -Force)) { Remove-Item -LiteralPath $logs -Force }",
          "if (-not (Get-ChildItem -LiteralPath $dir -Force)) { Remove-Item -LiteralPath $dir -Force }"}));

  // Every folder that was removed with its content is walked; the files go singly.
  struct Removal {
    const char* what;
    std::string line;
  } removals[] = {
      {"start menu",
       "Remove-Entry (Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel') -Tree\n"},
      {"downloaded installers", "Remove-Entry (Join-Path $env:LOCALAPPDATA 'Tarnel\\updates') -Tree\n"},
      {"settings", "  Remove-Entry (Join-Path $env:APPDATA 'Tarnel') -Tree\n"},
      {"desktop shortcut",
       "Remove-Entry (Join-Path ([Environment]::GetFolderPath('Desktop')) 'Tarnel.lnk')\n"},
      {"listed files", "{ Remove-Entry (Join-Path $dir $name) }\n"},
      {"the list and the script", "{ Remove-Entry (Join-Path $dir (Split-Path -Leaf $name)) }\n"},
      {"logs", "    Remove-Entry (Join-Path $logs $name)\n"},
  };
  std::size_t calls = 0;
  // Counts "Remove-Entry " with its trailing space outside the function; the count must match the
  // seven known removals, so an added call fails until it is listed here.
  for (size_t at = 0; (at = rest.find("Remove-Entry ", at)) != std::string::npos; ++at) ++calls;
  EXPECT_EQ(calls, std::size(removals)) << "a removal this test does not know";
  for (const Removal& r : removals) EXPECT_NE(rest.find(r.line), std::string::npos) << r.what;
}

TEST(UninstallScript, RunsWithTheUsersAnswer) {
  const std::string script = platform::joinPath("C:\\Tarnel", "uninstall.ps1");
  // Without data removal the arguments end at the script path; with it, "-RemoveData" is appended
  // as the last one.
  EXPECT_EQ(uninstallScriptArgs("C:\\Tarnel", false),
            (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script}));
  EXPECT_EQ(uninstallScriptArgs("C:\\Tarnel", true),
            (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script, "-RemoveData"}));
}

TEST(UninstallEntry, HoldsTheValuesInOrder) {
  const std::string dir = "C:\\Tarnel Test";
  const std::string uninstaller = "\"" + platform::joinPath(dir, "tarnel-uninstall.exe") + "\"";
  using Value = platform::RegistryValue;
  // Twelve values in fixed order; text values leave the number empty and numeric ones carry an
  // empty text.
  const std::vector<Value> expected = {
      {"DisplayName", "Tarnel Client", {}},
      {"DisplayVersion", kVersion, {}},
      {"Publisher", "Tarnel", {}},
      {"InstallLocation", dir, {}},
      {"DisplayIcon", platform::joinPath(dir, "tarnel-gui.exe"), {}},
      {"UninstallString", uninstaller, {}},
      {"QuietUninstallString", uninstaller + " -quiet", {}},
      {"NoModify", "", 1},
      {"NoRepair", "", 1},
      {"EstimatedSize", "", 5120},
      {"InstallDate", "20261204", {}},
      {"URLInfoAbout", kDefaultServer, {}},
  };
  // 5120 KiB and the day string are passed through unchanged, so EstimatedSize and InstallDate
  // match them.
  EXPECT_EQ(uninstallEntry(dir, kVersion, 5120, "20261204"), expected);
  // Pins the built version, so a release bump must update this test.
  EXPECT_STREQ(kVersion, "1.0.13");
}

}  // namespace
}  // namespace tarnel::installer
