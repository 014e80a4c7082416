// The installed client as a user has it running, then upgraded the way the GUI's
// self-update does it. Owns the daemon's fixed port while it runs.
#include <windows.h>

#include <filesystem>
#include <map>

#include "base/jsonx.h"
#include "base/strings.h"
#include "installer/install.h"
#include "installer/texts.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/win_text.h"
#include "standins/controlplane/controlplane.h"
#include "standins/echo/echo.h"
#include "standins/relay/relay.h"
#include "tests/gui/desktop.h"
#include "tests/installer/setup_harness.h"

namespace tarnel::setuptest {
namespace {

using namespace std::chrono_literals;
using guitest::waitUntil;

// Adds to the setup harness an install folder kept in dir_app_. install() sets and fills it, and
// startGui, runningFromInstall and installedFiles all read it, so one of them can only be used
// after install() or after a test sets dir_app_ itself.
class InstalledClient : public SetupProgram {
 protected:
  // Installs quietly into dir_ plus \app, without -noshortcuts, so this install makes its own
  // recorded PowerShell run. The later counts of one and two runs rest on that. A nonzero exit
  // ends this helper with a fatal failure that shows the setup's output.
  void install() {
    dir_app_ = dir_ + "\\app";
    Outcome run = runSetup({"-quiet", "-dir", dir_app_});
    ASSERT_EQ(run.code, 0) << run.output;
  }

  // Starts the installed GUI detached, in the install folder as its working directory, and returns
  // once the spawn succeeds without waiting for the GUI.
  void startGui() {
    platform::SpawnOptions options;
    options.program = dir_app_ + "\\tarnel-gui.exe";
    options.workingDir = dir_app_;
    options.detached = true;
    ASSERT_TRUE(platform::spawn(options).ok());
  }

  // The tests read a nonzero result as a process with that image running from the install folder,
  // and 0 as none.
  int runningFromInstall(const std::string& image) { return runningFrom(dir_app_, image); }

  // Every file of the install folder, by name.
  std::map<std::string, std::string> installedFiles() {
    // Lists only the top level of the folder, not subfolders. Each value is the file's bytes, so
    // two snapshots compare byte for byte with ==.
    std::map<std::string, std::string> files;
    const std::filesystem::path dir(platform::widen(dir_app_));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = platform::narrow(entry.path().filename().wstring());
      files[name] = readBytes(dir_app_ + "\\" + name);
    }
    return files;
  }

  // The install folder, dir_ plus \app for most tests. It stays empty until install() or a test
  // sets it.
  std::string dir_app_;
};

// End to end: a control plane seeded with one account and one TCP tunnel, a relay, and an echo
// service as the tunnel's local target. The installed GUI has to bring up the daemon and the
// engine, and text sent to the tunnel's public port must come back from the echo service.
TEST_F(InstalledClient, TheGuiStartsTheInstalledDaemonWhichRunsTunnels) {
  auto echo = echo::EchoService::start();
  ASSERT_TRUE(echo.ok()) << echo.error().text();
  auto relay = relay::Relay::start({});
  ASSERT_TRUE(relay.ok()) << relay.error().text();
  // A port the relay may bind: free now, handed to the tunnel.
  std::string publicAddress;
  {
    // A second echo service is started only to get a port the system hands out. Leaving the block
    // destroys it, so the port is free again for the relay to bind.
    auto probe = echo::EchoService::start();
    ASSERT_TRUE(probe.ok());
    publicAddress = (*probe)->tcpAddress();
  }
  const int publicPort = std::stoi(publicAddress.substr(publicAddress.rfind(':') + 1));
  // The tunnel's local address is the echo service and its public port the probed one. The
  // account's token, tok, is the one the state file written after install() carries.
  const jsonx::Json seed = {
      {"nodes", {{{"id", 1}, {"host", "127.0.0.1"}, {"relay_addr", "127.0.0.1:1"}}}},
      {"accounts",
       {{{"account", "setup@example.com"},
         {"password", "password-1"},
         {"token", "tok"},
         {"tunnels",
          {{{"id", 1}, {"name", "web"}, {"proto", "tcp"}, {"node_id", 1}, {"public_port", publicPort},
            {"local_addr", (*echo)->tcpAddress()}}}}}}}};
  // Listening on port 0 lets the system choose. baseUrl() then reports the chosen port, and that
  // URL goes into client.json and state.json.
  auto cp = controlplane::ControlPlane::start({"127.0.0.1:0", seed.dump(), "", (*relay)->address()});
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  // client.json is written before install(), so the installed client finds this control plane as
  // its server.
  ASSERT_TRUE(platform::createDirectories(appData() + "\\Tarnel", 0755).ok());
  ASSERT_TRUE(platform::writeFile(clientJson(), "{\"server\": \"" + (*cp)->baseUrl() + "\"}", 0644).ok());
  install();
  // The daemon's login from an earlier run (a plain token reads as it is).
  ASSERT_TRUE(platform::writeFile(appData() + "\\Tarnel\\state.json",
                                  "{\"server\": \"" + (*cp)->baseUrl() + "\", \"token\": \"tok\", "
                                  "\"phone\": \"setup@example.com\"}",
                                  0600).ok());

  startGui();
  EXPECT_NE(runningFromInstall("tarnel-gui.exe"), 0);
  EXPECT_NE(runningFromInstall("tarneld.exe"), 0) << "the GUI starts the daemon beside it";
  EXPECT_NE(runningFromInstall("gost.exe"), 0) << "the daemon starts the engine beside it";
  std::string answer;
  // Polls for up to 90 seconds, each try a 3-second exchange, because GUI, daemon, engine and
  // relay come up one after another before the public port answers.
  EXPECT_TRUE(waitUntil(
      [&] {
        auto echoed = echo::tcpExchange(publicAddress, "through the tunnel", 3s);
        // The assignment inside the comparison keeps whatever came back, so a wrong reply shows in
        // the failure message.
        return echoed && (answer = *echoed) == "through the tunnel";
      },
      90s))
      << answer;
}

// -upgrade gets no -dir, so the setup has to find the existing install itself. Afterwards every
// old process, including an engine started apart from the daemon, is gone. The files are replaced,
// client.json is untouched down to its write time, and the GUI runs again as a new process.
TEST_F(InstalledClient, AnUpgradeEndsTheRunningClientReplacesItAndStartsItAgain) {
  install();
  const std::string readme = dir_app_ + "\\README.txt";
  // Gives README.txt content the setup did not write, for the upgrade to replace.
  ASSERT_TRUE(platform::writeFile(readme, "an older read-me", 0644).ok());
  const std::string config = readBytes(clientJson());
  // The write time is kept as well as the bytes, so even a rewrite with identical content fails
  // the check below.
  const auto configTime = std::filesystem::last_write_time(std::filesystem::path(platform::widen(clientJson())));

  startGui();
  const int gui = runningFromInstall("tarnel-gui.exe"), daemon = runningFromInstall("tarneld.exe");
  ASSERT_NE(gui, 0);
  ASSERT_NE(daemon, 0);
  // An engine started apart from the daemon, hidden and detached, with its API on a port the
  // system picks. It is not the daemon's child, yet the check after the upgrade expects it ended
  // too.
  platform::SpawnOptions engine;
  engine.program = dir_app_ + "\\gost.exe";
  engine.args = {"-api", "127.0.0.1:0"};
  engine.hidden = true;
  engine.detached = true;
  auto gost = platform::spawn(engine);
  ASSERT_TRUE(gost.ok()) << gost.error().text();
  const int engineStarted = (*gost)->pid();

  Outcome run = runSetup({"-upgrade"});  // as the GUI's self-update passes it
  ASSERT_EQ(run.code, 0) << run.output;
  // Checked right after the setup has exited, so each process must already be ended by then.
  for (int pid : {gui, daemon, engineStarted}) EXPECT_FALSE(platform::processAlive(pid)) << pid;
  expectInstalled(dir_app_);
  EXPECT_EQ(readBytes(clientJson()), config);
  EXPECT_EQ(std::filesystem::last_write_time(std::filesystem::path(platform::widen(clientJson()))), configTime);
  const std::string log = readBytes(dir_app_ + "\\update.log");
  // 1.0.13 is this build's own setup version, the same one the refusal test puts against
  // TARNEL_NEXT_VERSION. The line ends in CRLF.
  EXPECT_NE(log.find(" [v1.0.13] " + std::string(installer::texts::kUpgradedLog) + "1.0.13\r\n"), std::string::npos) << log;
  EXPECT_EQ(powershellRuns().size(), 2u) << "the shortcuts are made again";
  const int again = runningFromInstall("tarnel-gui.exe");
  EXPECT_NE(again, 0) << "the GUI runs again from the install directory";
  // A pid different from the first GUI's shows the GUI was started anew rather than left running.
  EXPECT_NE(again, gui);
}

// An upgrade that cannot finish, started as the GUI's self-update starts it: its box
// shows although the start was hidden, the old version is back byte for byte, and it
// runs again.
TEST_F(InstalledClient, AFailedUpgradeLeavesTheOldVersionInPlaceAndRunning) {
  install();
  startGui();
  ASSERT_NE(runningFromInstall("tarnel-gui.exe"), 0);
  ASSERT_NE(runningFromInstall("tarneld.exe"), 0);
  // A second setup build whose version is TARNEL_NEXT_VERSION. It upgrades forward over this
  // build's install, so it gets as far as replacing files.
  const std::string newer = inBuild("tests/installer/tarnel-setup-next.exe");
  // Each case locks one path so the upgrade fails at another step. In one, the last file is still
  // in use after the setup's retries. In the other, the .new copy the setup writes cannot be
  // created.
  struct Failure {
    const char* what;
    std::string held;  // held open without sharing while the upgrade runs
    std::string error;  // up to the system's error
  } failures[] = {
      {"the last file held past the retries", dir_app_ + "\\README.txt",
       strprintf(installer::texts::kWriteFailed, "README.txt", "")},
      {"a new file that cannot be written", dir_app_ + "\\gost.exe.new",
       strprintf(installer::texts::kWriteFailed, "gost.exe", "")},
  };
  for (const Failure& f : failures) {
    // The lockfile helper holds the path without sharing and prints "locked" once it does. Waiting
    // for that text makes sure the lock exists before the upgrade starts.
    auto locker = Started::start(builtProgram("standins/winhelpers", "lockfile"), {f.held});
    ASSERT_NE(locker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return locker->output().find("locked") != std::string::npos; })) << locker->output();
    auto setup = Started::startAsTheGuiDoes(newer, {"-upgrade"});
    ASSERT_NE(setup, nullptr);
    // f.error is the write-failed text formatted with an empty system error, so it is the part of
    // the box text before the system's own message.
    answerBox(setup->pid(), installer::texts::kUpgradeFailedTitle, f.error, IDOK);
    EXPECT_EQ(setup->wait(), 1) << f.what;
    (void)platform::killProcess(locker->pid());
    locker->wait();

    expectInstalled(dir_app_);
    for (const char* name : {"tarneld.exe", "tarnel-gui.exe", "gost.exe", "README.txt"}) {
      // No .old backup may be left for any file, and no .new copy either, except the held path,
      // which the locker kept open.
      EXPECT_FALSE(fileExists(dir_app_ + "\\" + name + ".old")) << f.what << ": " << name;
      if (dir_app_ + "\\" + name + ".new" != f.held) {
        EXPECT_FALSE(fileExists(dir_app_ + "\\" + name + ".new")) << f.what << ": " << name;
      }
    }
    // Only the .new case leaves a file of its own, and it is deleted here so the following checks
    // see the folder as the setup left it.
    if (f.held.ends_with(".new")) std::filesystem::remove(std::filesystem::path(platform::widen(f.held)));
    const std::string log = readBytes(dir_app_ + "\\update.log");
    // TARNEL_NEXT_VERSION is a string literal, so it joins the neighbouring literals at compile
    // time. The tag is the new setup's version because that setup wrote the line.
    EXPECT_NE(log.find("[v" TARNEL_NEXT_VERSION "] " + std::string(installer::texts::kUpgradeFailedLog) + f.error),
              std::string::npos) << log;
    // runningFromInstall matches any process from the folder, so the old version started again
    // after the failure satisfies it.
    EXPECT_NE(runningFromInstall("tarnel-gui.exe"), 0) << f.what << ": the old GUI runs again";
    EXPECT_NE(runningFromInstall("tarneld.exe"), 0) << f.what << ": and its daemon";
  }
}

// The installed release is newer than this installer's: its upgrade is refused with a
// code of its own, and the installed client is neither stopped nor changed.
TEST_F(InstalledClient, AnUpgradeToAnOlderReleaseIsRefusedAndTheInstalledOneRunsOn) {
  // Set by hand, because here the newer build is installed instead of calling install().
  dir_app_ = dir_ + "\\app";
  // Installs with the newer build, so this build's -upgrade afterwards is a downgrade.
  auto newer = Started::start(inBuild("tests/installer/tarnel-setup-next.exe"), {"-quiet", "-dir", dir_app_});
  ASSERT_NE(newer, nullptr);
  ASSERT_EQ(newer->wait(), 0) << newer->output();
  startGui();
  const int gui = runningFromInstall("tarnel-gui.exe"), daemon = runningFromInstall("tarneld.exe");
  ASSERT_NE(gui, 0);
  ASSERT_NE(daemon, 0);
  // Snapshot of every top-level file with its bytes. After the refusal only update.log is taken
  // out of the second snapshot and checked on its own.
  const auto before = installedFiles();

  // Runs this build, with -upgrade and no -dir.
  auto setup = startSetup({"-upgrade"});
  ASSERT_NE(setup, nullptr);
  // The arguments are the installed release first, then this setup's own 1.0.13.
  const std::string refusal = strprintf(installer::texts::kOlderThanInstalled, TARNEL_NEXT_VERSION, "1.0.13");
  answerBox(setup->pid(), installer::texts::kUpgradeFailedTitle, refusal, IDOK);
  // Compared with installer::kExitOlderThanInstalled, not with the 1 that the failed-upgrade test
  // expects.
  EXPECT_EQ(setup->wait(), installer::kExitOlderThanInstalled);

  auto after = installedFiles();
  const std::string log = after["update.log"];
  after.erase("update.log");
  EXPECT_TRUE(after == before) << "the installed files, byte for byte";
  EXPECT_NE(log.find("[v1.0.13] " + std::string(installer::texts::kUpgradeFailedLog) + refusal),
            std::string::npos)
      << log;
  // The registry's uninstall entry still names the newer release.
  EXPECT_EQ(uninstallValue("DisplayVersion"), TARNEL_NEXT_VERSION);
  EXPECT_TRUE(platform::processAlive(gui)) << "the installed GUI runs on";
  EXPECT_TRUE(platform::processAlive(daemon)) << "and its daemon";
  // The refused upgrade made no shortcuts, so the newer build's install accounts for the single
  // run.
  EXPECT_EQ(powershellRuns().size(), 1u) << "only the install's shortcuts";
}

}  // namespace
}  // namespace tarnel::setuptest
