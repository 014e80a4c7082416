// tarnel-setup: installs or upgrades the client for the current user. Without
// options it shows the wizard; with options it works without a window and tells
// its outcome on standard output (seen when the caller redirects it) and in its
// exit code: 0 done, 1 install failed, 2 bad option.
#include <cstdio>

#include "installer/texts.h"
#include "installer/win32/program.h"
#include "platform/args.h"
#include "wingui/wingui.h"

namespace tarnel::installer {
namespace {

int upgrade(Installer& setup, const Options& o, const std::string& dir) {
  if (Status installed = setup.install(dir, o.noshortcuts, o.noreg); !installed) {
    setup.writeUpdateLog(dir, texts::kUpgradeFailedLog + installed.error().text());
    message(texts::kUpgradeFailedTitle, installed.error().text());
    return 1;
  }
  setup.writeUpdateLog(dir, texts::kUpgradedLog + std::string(kVersion));
  launch(dir);
  return 0;
}

int installSilently(Installer& setup, const Options& o, const std::string& dir) {
  std::string server = readClientConfigServer();
  if (server.empty()) server = kDefaultServer;
  if (Status installed = setup.installWithConfig(dir, server, o.noshortcuts, o.noreg); !installed) {
    if (!o.quiet) message(texts::kInstallFailedTitle, installed.error().text());
    std::printf("%s%s\n", texts::kInstallFailedLine, installed.error().text().c_str());
    return 1;
  }
  if (o.quiet) std::printf("%s%s\n", texts::kInstalledLine, dir.c_str());
  return 0;
}

}  // namespace

void message(const std::string& title, const std::string& text) {
  wingui::messageBox(nullptr, title, text, wingui::MessageIcon::Error);
}

}  // namespace tarnel::installer

int main(int argc, char** argv) {
  using namespace tarnel;
  using namespace tarnel::installer;
  platform::prepareConsoleOutput();
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  CommandLine line = parseCommandLine({args.begin() + 1, args.end()});
  if (line.exitCode >= 0) {
    std::fputs(line.output.c_str(), stderr);
    return line.exitCode;
  }
  const Options& o = line.options;
  auto machine = realMachine();
  Installer setup(*machine, payload());
  const std::string dir = o.dir.empty() ? setup.existingInstallDir() : o.dir;
  int code = 0;
  switch (modeOf(o)) {
    case Mode::kUpgrade: code = upgrade(setup, o, dir); break;
    case Mode::kSilent: code = installSilently(setup, o, dir); break;
    case Mode::kWizard: code = runWizard(setup, dir); break;
  }
  std::fflush(stdout);
  return code;
}
