// tarnel-uninstall: what the Apps list and the start menu run to remove the client.
// It asks whether the logs and settings go too (nothing with -quiet), then hands
// the work to uninstall.ps1 beside it, run by the system's PowerShell (by its full
// path) without a console window, and ends at once so the script can remove this
// program as well. Exit codes: 0 started, 1 cancelled or the script could not be
// started, 2 bad argument.
#include "base/strings.h"
#include "installer/system_tools.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "platform/args.h"
#include "platform/dll_search.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_folder.h"
#include "wingui/wingui.h"

int main(int argc, char** argv) {
  using namespace tarnel;
  using namespace tarnel::installer;
  platform::loadLibrariesFromSystemFolderOnly();
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  bool quiet = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != kUninstallerQuiet) return 2;
    quiet = true;
  }
  bool removeData = false;
  if (!quiet) {
    auto answer = wingui::messageBox(nullptr, texts::kUninstallTitle, texts::kUninstallAsk,
                                     wingui::MessageIcon::Question, wingui::MessageButtons::YesNoCancel);
    if (answer == wingui::MessageAnswer::Cancel) return 1;
    removeData = answer == wingui::MessageAnswer::Yes;
  }
  auto script = [&]() -> Result<std::unique_ptr<platform::Process>> {
    auto powershell = powerShellPath(platform::systemFolder());
    if (!powershell) return powershell.error();
    platform::SpawnOptions options;
    options.program = *powershell;
    options.args = uninstallScriptArgs(platform::dirName(platform::executablePath()), removeData);
    // Not in the install folder, which the script removes when it is empty.
    options.workingDir = platform::tempDir();
    options.hidden = true;
    options.detached = true;
    return platform::spawn(options);
  }();
  if (!script) {
    if (!quiet) {
      wingui::messageBox(nullptr, texts::kUninstallTitle,
                         strprintf(texts::kUninstallFailed, script.error().text().c_str()), wingui::MessageIcon::Error);
    }
    return 1;
  }
  return 0;
}
