#include "installer/installer.h"

namespace tarnel::installer {

std::string uninstallScript() {
  // Removes only what the installer put into its folder, so files of the user's
  // own there survive, and the folder with them.
  return "$ErrorActionPreference = 'SilentlyContinue'\n"
         "Stop-Process -Name 'tarnel-gui', 'tarneld', 'gost' -Force\n"
         "Start-Sleep -Milliseconds 800\n"
         "Remove-Item -LiteralPath (Join-Path ([Environment]::GetFolderPath('Desktop')) 'Tarnel.lnk') -Force\n"
         "Remove-Item -LiteralPath (Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs\\Tarnel') "
         "-Recurse -Force\n"
         "Remove-Item -LiteralPath 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel' -Recurse "
         "-Force\n"
         "$dir = Split-Path -Parent $MyInvocation.MyCommand.Path\n"
         "$self = Split-Path -Leaf $MyInvocation.MyCommand.Path\n"
         "Set-Location $env:TEMP\n"
         "foreach ($name in @('tarneld.exe', 'tarnel-gui.exe', 'gost.exe', 'README.txt', 'update.log', $self)) {\n"
         "  Remove-Item -LiteralPath (Join-Path $dir $name) -Force\n"
         "}\n"
         "if (-not (Get-ChildItem -LiteralPath $dir -Force)) { Remove-Item -LiteralPath $dir -Force }\n";
}

}  // namespace tarnel::installer
