// The desktop and start-menu shortcuts, made by a PowerShell script through the
// WScript.Shell object, and the log of how that went.
#include "client/programs/programs.h"
#include "installer/install.h"
#include "installer/shortcuts.h"
#include "installer/system_tools.h"
#include "installer/uninstall.h"
#include "platform/paths.h"

namespace tarnel::installer {

std::string powerShellQuoted(std::string_view text) {
  // PowerShell closes a single-quoted string at any of these, not only at "'":
  // U+2018, U+2019, U+201A, U+201B. Each is doubled, as the apostrophe is.
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out;
  while (!text.empty()) {
    std::size_t length = 1;
    for (std::string_view quote : kQuotes) {
      if (text.starts_with(quote)) {
        out += quote;
        length = quote.size();
        break;
      }
    }
    out += text.substr(0, length);
    text.remove_prefix(length);
  }
  return out;
}

std::string shortcutScript(const std::string& dir) {
  const std::string workDir = powerShellQuoted(dir);
  const std::string gui = powerShellQuoted(platform::joinPath(dir, programs::windowsFileOf(programs::kGui)));
  const std::string uninstall = powerShellQuoted(platform::joinPath(dir, kUninstallerName));
  auto shortcut = [&](const std::string& folder, const std::string& name, const std::string& target,
                      const std::string& arguments, const std::string& description) {
    std::string s = "$s = $shell.CreateShortcut((Join-Path " + folder + " '" + name + "'))\n";
    s += "$s.TargetPath = '" + target + "'\n";
    if (!arguments.empty()) s += "$s.Arguments = '" + arguments + "'\n";
    s += "$s.WorkingDirectory = '" + workDir + "'\n";
    s += "$s.IconLocation = '" + gui + ",0'\n";
    s += "$s.Description = '" + description + "'\n";
    s += "$s.Save()\n";
    return s;
  };
  std::string script = "$shell = New-Object -ComObject WScript.Shell\n";
  script += "$desktop = $shell.SpecialFolders.Item('Desktop')\n";
  script += shortcut("$desktop", "Tarnel.lnk", gui, "", "Tarnel Client");
  script += "$menu = Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel'\n";
  script += "New-Item -ItemType Directory -Force -Path $menu | Out-Null\n";
  script += shortcut("$menu", "Tarnel.lnk", gui, "", "Tarnel Client");
  script += shortcut("$menu", "Uninstall Tarnel.lnk", uninstall, "", "Uninstall Tarnel");
  // Refreshes the shell's icon cache so the new shortcuts show our icon at once.
  script += "Start-Process -FilePath (Join-Path $env:SystemRoot 'System32\\ie4uinit.exe') -ArgumentList '-show' "
            "-NoNewWindow -Wait -ErrorAction SilentlyContinue\n";
  return script;
}

void Installer::createShortcuts(const std::string& dir) {
  const std::string temp = machine_.tempDir();
  const std::string script = platform::joinPath(temp, "tarnel-shortcuts.ps1");
  // Windows PowerShell reads a script without byte-order mark in the ANSI code page,
  // which would garble a directory named in Chinese (as %LOCALAPPDATA% often is).
  if (!machine_.writeFile(script, "\xEF\xBB\xBF" + shortcutScript(dir), 0644)) return;
  std::string output;
  auto powershell = powerShellPath(machine_.systemDir());
  auto ran = powershell ? machine_.run(*powershell,
                                       {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script}, &output)
                        : Result<int>(powershell.error());
  machine_.removeFile(script);
  std::string outcome = !ran ? ran.error().text() : *ran != 0 ? "exit status " + std::to_string(*ran) : "<nil>";
  (void)machine_.appendFile(platform::joinPath(temp, "tarnel-shortcuts.log"),
                      formatRfc3339(machine_.now()) + " err=" + outcome + " out=" + output + "\n");
}

}  // namespace tarnel::installer
