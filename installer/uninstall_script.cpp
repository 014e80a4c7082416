#include "installer/installer.h"
#include "platform/paths.h"

namespace tarnel::installer {

std::string uninstallScript() {
  // Only what the installer listed as its own goes, so files of the user's own in
  // the folder survive, and the folder with them; only the programs run from this
  // folder are stopped, so a GOST the user runs elsewhere goes on. The logs and the
  // settings go only when the user said so (the switch).
  return "param([switch]$RemoveData)\n"
         "$ErrorActionPreference = 'SilentlyContinue'\n"
         "$dir = Split-Path -Parent $MyInvocation.MyCommand.Path\n"
         "$self = Split-Path -Leaf $MyInvocation.MyCommand.Path\n"
         "Get-Process -Name 'tarnel-gui', 'tarneld', 'gost' | Where-Object { $_.Path -and "
         "((Split-Path -Parent $_.Path) -eq $dir) } | Stop-Process -Force\n"
         "Start-Sleep -Milliseconds 800\n"
         "Remove-Item -LiteralPath (Join-Path ([Environment]::GetFolderPath('Desktop')) 'Tarnel.lnk') -Force\n"
         "Remove-Item -LiteralPath (Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel') "
         "-Recurse -Force\n"
         "Remove-Item -LiteralPath 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel' -Recurse "
         "-Force\n"
         "Remove-ItemProperty -LiteralPath 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' -Name 'Tarnel' "
         "-Force\n"
         "Remove-Item -LiteralPath (Join-Path $env:LOCALAPPDATA 'Tarnel\\updates') -Recurse -Force\n"
         "Set-Location $env:TEMP\n"
         "$list = Join-Path $dir 'installed-files.txt'\n"
         "foreach ($name in @(Get-Content -LiteralPath $list)) {\n"
         "  if ($name -and $name -notmatch '\\.\\.|:|^[\\\\/]') { Remove-Item -LiteralPath (Join-Path $dir $name) -Force }\n"
         "}\n"
         "foreach ($name in @($list, $self)) { Remove-Item -LiteralPath (Join-Path $dir (Split-Path -Leaf $name)) -Force }\n"
         "if ($RemoveData) {\n"
         "  Remove-Item -LiteralPath (Join-Path $env:APPDATA 'Tarnel') -Recurse -Force\n"
         "  $logs = Join-Path $env:LOCALAPPDATA 'Tarnel'\n"
         "  foreach ($name in 'gui.log', 'tarneld.log', 'tarneld.log.1') { Remove-Item -LiteralPath (Join-Path $logs "
         "$name) -Force }\n"
         "  if (-not (Get-ChildItem -LiteralPath $logs -Force)) { Remove-Item -LiteralPath $logs -Force }\n"
         "}\n"
         "if (-not (Get-ChildItem -LiteralPath $dir -Force)) { Remove-Item -LiteralPath $dir -Force }\n";
}

std::vector<std::string> uninstallScriptArgs(const std::string& dir, bool removeData) {
  std::vector<std::string> args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                                   platform::joinPath(dir, "uninstall.ps1")};
  if (removeData) args.push_back("-RemoveData");
  return args;
}

}  // namespace tarnel::installer
