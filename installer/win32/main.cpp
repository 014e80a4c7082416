// tarnel-setup: installs or upgrades the client for the current user. Without
// options it shows the wizard; with options it works without a window and tells
// its outcome on standard output (seen when the caller redirects it) and in its
// exit code: 0 done, 1 install failed, 2 bad option, 3 (kExitForeignOwner) the folder or
// something in it is another user's, 4 (kExitOlderThanInstalled) an upgrade to a release
// older than the installed one.
#include <windows.h>

#include <cstdio>

#include "client/state/state.h"
#include "installer/machine.h"
#include "installer/options.h"
#include "installer/release.h"
#include "installer/texts.h"
#include "installer/win32/program.h"
#include "installer/wizard_checks.h"
#include "platform/args.h"
#include "platform/dll_search.h"
#include "wingui/wingui.h"

namespace tarnel::installer {
namespace {

int upgrade(Installer& setup, const Options& o, const std::string& dir) {
  if (Status upgraded = setup.upgrade(dir, o.noshortcuts, o.noreg); !upgraded) {
    // Another user's folder gets not even a log line from us.
    if (!refusedForeignOwner(upgraded)) {
      setup.writeUpdateLog(dir, texts::kUpgradeFailedLog + upgraded.error().text());
    }
    message(texts::kUpgradeFailedTitle, upgraded.error().text());
    return exitCodeOf(upgraded);
  }
  setup.writeUpdateLog(dir, texts::kUpgradedLog + std::string(kVersion));
  return 0;
}

int installSilently(Installer& setup, const Options& o, const std::string& dir) {
  std::string server = state::configServer();
  if (server.empty()) server = kDefaultServer;
  if (Status installed = setup.installWithConfig(dir, server, o.noshortcuts, o.noreg); !installed) {
    if (!refusedForeignOwner(installed)) {
      setup.writeInstallLog(dir, texts::kInstallFailedLog + installed.error().text());
    }
    if (!o.quiet) message(texts::kInstallFailedTitle, installed.error().text());
    std::printf("%s%s\n", texts::kInstallFailedLine, installed.error().text().c_str());
    return exitCodeOf(installed);
  }
  setup.writeInstallLog(dir, texts::kInstalledLog + server);
  if (o.quiet) std::printf("%s%s\n", texts::kInstalledLine, dir.c_str());
  return 0;
}

// The GUI's self-update starts us hidden (SW_HIDE in the start-up information), and
// Windows applies a start's show state to the first window a program shows: in upgrade
// mode that is the failure box, which nobody would then see. A window that is never
// seen takes that state instead.
void useUpHiddenStart() {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  GetStartupInfoW(&start);
  if (!(start.dwFlags & STARTF_USESHOWWINDOW)) return;
  HWND decoy = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!decoy) return;
  ShowWindow(decoy, SW_SHOWNORMAL);  // the first show: the start's state replaces SW_SHOWNORMAL
  ShowWindow(decoy, SW_HIDE);
  DestroyWindow(decoy);
}

}  // namespace

void message(const std::string& title, const std::string& text) {
  wingui::messageBox(nullptr, title, text, wingui::MessageIcon::Error);
}

}  // namespace tarnel::installer

int main(int argc, char** argv) {
  using namespace tarnel;
  using namespace tarnel::installer;
  platform::loadLibrariesFromSystemFolderOnly();
  platform::prepareConsoleOutput();
  useUpHiddenStart();
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  CommandLine line = parseCommandLine({args.begin() + 1, args.end()});
  if (line.exitCode >= 0) {
    std::fputs(line.output.c_str(), stderr);
    return line.exitCode;
  }
  const Options& o = line.options;
  auto machine = realMachine();
  Installer setup(*machine, payload());
  std::string dir = setup.existingInstallDir();
  if (!o.dir.empty()) {
    auto given = checkInstallDir(o.dir);
    if (!given) {
      std::fprintf(stderr, "%s\n", given.error().text().c_str());
      return 2;
    }
    dir = *given;
  }
  int code = 0;
  switch (modeOf(o)) {
    case Mode::kUpgrade: code = upgrade(setup, o, dir); break;
    case Mode::kSilent: code = installSilently(setup, o, dir); break;
    case Mode::kWizard: code = runWizard(setup, dir); break;
  }
  std::fflush(stdout);
  return code;
}
