#include "installer/uninstall.h"
#include "platform/paths.h"

namespace tarnel::installer {

std::string uninstallScript() {
  // Only what the installer listed as its own goes, so files of the user's own in
  // the folder survive, and the folder with them; only the programs run from this
  // folder are stopped, so a GOST the user runs elsewhere goes on. The logs and the
  // settings go only when the user said so (the switch).
  // Files and folders go through Remove-Entry: a junction or symbolic link someone left
  // in one of our folders goes itself, and what it leads to stays. Remove-Item would
  // delete through it: with -Recurse at once, without it on a yes to a question nobody
  // sees here. With -Tree a folder is walked, otherwise it goes only when empty.
  return "param([switch]$RemoveData)\n"
         "$ErrorActionPreference = 'SilentlyContinue'\n"
         "function Remove-Entry([string]$path, [switch]$Tree) {\n"
         "  $item = Get-Item -LiteralPath $path -Force\n"
         "  if (-not $item) { return }\n"
         "  if ($item.Attributes -band [IO.FileAttributes]::ReparsePoint) {\n"
         "    try { $item.Delete() } catch {}\n"
         "    return\n"
         "  }\n"
         "  if ($item.PSIsContainer) {\n"
         "    if ($Tree) {\n"
         "      foreach ($child in @(Get-ChildItem -LiteralPath $path -Force)) {\n"
         "        Remove-Entry $child.FullName -Tree\n"
         "      }\n"
         "    }\n"
         "    if (-not (Get-ChildItem -LiteralPath $path -Force)) { Remove-Item -LiteralPath $path -Force }\n"
         "    return\n"
         "  }\n"
         "  Remove-Item -LiteralPath $path -Force\n"
         "}\n"
         "$dir = Split-Path -Parent $MyInvocation.MyCommand.Path\n"
         "$self = Split-Path -Leaf $MyInvocation.MyCommand.Path\n"
         "Get-Process -Name 'tarnel-gui', 'tarneld', 'gost' | Where-Object { $_.Path -and "
         "((Split-Path -Parent $_.Path) -eq $dir) } | Stop-Process -Force\n"
         "Start-Sleep -Milliseconds 800\n"
         "Remove-Entry (Join-Path ([Environment]::GetFolderPath('Desktop')) 'Tarnel.lnk')\n"
         "Remove-Entry (Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel') -Tree\n"
         "Remove-Item -LiteralPath 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel' -Recurse "
         "-Force\n"
         "Remove-ItemProperty -LiteralPath 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' -Name 'Tarnel' "
         "-Force\n"
         "Remove-Entry (Join-Path $env:LOCALAPPDATA 'Tarnel\\updates') -Tree\n"
         "Set-Location $env:TEMP\n"
         "$list = Join-Path $dir 'installed-files.txt'\n"
         "foreach ($name in @(Get-Content -LiteralPath $list)) {\n"
         "  if ($name -and $name -notmatch '\\.\\.|:|^[\\\\/]') { Remove-Entry (Join-Path $dir $name) }\n"
         "}\n"
         "foreach ($name in @($list, $self)) { Remove-Entry (Join-Path $dir (Split-Path -Leaf $name)) }\n"
         "if ($RemoveData) {\n"
         "  Remove-Entry (Join-Path $env:APPDATA 'Tarnel') -Tree\n"
         "  $logs = Join-Path $env:LOCALAPPDATA 'Tarnel'\n"
         "  foreach ($name in 'gui.log', 'tarneld.log', 'tarneld.log.1') {\n"
         "    Remove-Entry (Join-Path $logs $name)\n"
         "  }\n"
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
