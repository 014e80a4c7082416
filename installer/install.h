// The install steps over a replaceable view of the machine (machine.h): what
// tarnel-setup does in each of its modes. The Win32 program in win32/ builds on this
// and holds no install logic of its own; client.json is the state package's
// (client/state/state.h), shared with the daemon and the desktop client.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "installer/machine.h"
#include "installer/release.h"
#include "platform/files.h"
#include "zip/zip.h"

namespace tarnel::installer {

using zip::ZipArchive;
using zip::ZipEntry;

// Which of our programs were running when an install stopped them.
struct RunningClients {
  bool gui = false, daemon = false;
};

// The detail of an install refused because the folder, or something in it, is another
// user's (or its owner cannot be read): that user could replace what we then run. Nothing
// was stopped or written, not even a log line into that folder.
struct ForeignOwner {
  std::string path;
};
// Whether `outcome` is that refusal.
bool refusedForeignOwner(const Status& outcome);
// The silent modes' exit code for that refusal.
inline constexpr int kExitForeignOwner = 3;
// The detail of an upgrade refused because the release it carries is older than the
// installed one (the uninstall entry's DisplayVersion): an update never takes the user
// back to what a later release fixed. Nothing was stopped or written; the installed
// version runs on. An equal release goes ahead (a repair).
struct OlderThanInstalled {
  std::string installed, offered;
};
// The upgrade's exit code for that refusal.
inline constexpr int kExitOlderThanInstalled = 4;
// The silent modes' exit code for an install's outcome: 0 done, kExitForeignOwner,
// kExitOlderThanInstalled, or 1.
int exitCodeOf(const Status& outcome);

class Installer {
 public:
  // `payload` holds the archive's bytes and must outlive the Installer; `release` is the
  // version it carries (this program's own, unless a test says otherwise).
  Installer(Machine& machine, std::string_view payload, std::string release = kVersion)
      : machine_(machine), payload_(payload), release_(std::move(release)) {}

  // Stops our running programs and puts the payload's files into `dir` as one step:
  // every new file is written beside the old one ("<name>.new") and read back, then
  // the old ones step aside ("<name>.old") and the new ones take their names. Any
  // failure puts the old files back and starts again what was running. Then, unless
  // told not to, the shortcuts and the uninstall entry; uninstall.ps1.
  Status install(const std::string& dir, bool noShortcuts, bool noRegistry);
  // install, then client.json with `server` (state::saveClientConfig).
  Status installWithConfig(const std::string& dir, const std::string& server, bool noShortcuts, bool noRegistry);
  // install, then starts the new GUI. The old files are kept until it runs; when it
  // cannot be started or ends at once, they come back and the old programs start.
  // Refused first (with the OlderThanInstalled detail) when checkNotOlderThanInstalled fails.
  Status upgrade(const std::string& dir, bool noShortcuts, bool noRegistry);
  // Fails when the uninstall entry names a higher release than ours; no entry, or one
  // that does not read as a version, passes.
  Status checkNotOlderThanInstalled();

  // Refuses (with the ForeignOwner detail) a folder that stands already and is another
  // user's, or holds anything at any depth that is; the folder is only read.
  Status checkFolderIsOurs(const std::string& dir);

  // Ends the GUI, daemon and engine that run from `dir`, and the daemon's own engine
  // wherever it lies, of this user only; the GUI is asked first. What was running.
  RunningClients stopClients(const std::string& dir);
  // Up to 12 attempts 400 ms apart, each reading the entry afresh and writing it whole.
  Status writeWithRetry(const std::string& path, const ZipArchive& archive, const ZipEntry& entry);
  // The registered InstallLocation, else %LOCALAPPDATA%\Tarnel.
  std::string existingInstallDir();
  // Appends one line to update.log in `dir` (upgrades); failures are ignored.
  void writeUpdateLog(const std::string& dir, const std::string& text);
  // The same for install.log (the wizard's and the silent installs).
  void writeInstallLog(const std::string& dir, const std::string& text);
  // Runs the shortcut script through PowerShell and logs its outcome; never fails.
  void createShortcuts(const std::string& dir);
  // The uninstall entry, through the registry's API in one go; a failure is only logged.
  void writeRegistry(const std::string& dir);

 private:
  // A file put in place by this install, and whether an old one stands aside.
  struct Placed {
    std::string path;
    bool hadOld = false;
  };
  // Stops the programs and swaps the files in; on failure all is as it was.
  Status placeFiles(const std::string& dir);
  // Fails when a file of the payload's names stands in `dir` and is not ours.
  Status checkNothingForeign(const std::string& dir, const ZipArchive& archive);
  // Outside the user's profile (judged where the folder really lies), the folder and
  // everything it holds already are closed to other users.
  Status protectFolder(const std::string& dir);
  // Hands `visit` everything under `dir` at any depth, a folder before what it holds;
  // links are handed over, never entered. Stops at the first failure.
  Status forEachUnder(const std::string& dir,
                      const std::function<Status(const platform::FolderEntry&)>& visit);
  // Writes the list of the files this install put into `dir`.
  Status writeFileList(const std::string& dir, const ZipArchive& archive);
  // Puts the old files back (a failure after placeFiles) and starts what ran.
  void rollBack(const std::string& dir);
  // Removes the old files: the install stands.
  void commit();
  // Renames with the retries of a write: a file may be held a little longer.
  Status renameWithRetry(const std::string& from, const std::string& to);
  void restart(const std::string& dir);
  void appendLog(const std::string& dir, const char* file, const std::string& text);
  // What follows the files and never fails: shortcuts, uninstall.ps1, the entry.
  void finish(const std::string& dir, bool noShortcuts, bool noRegistry);

  Machine& machine_;
  std::string_view payload_;
  std::string release_;
  RunningClients stopped_;
  std::vector<Placed> placed_;
  // The file list as it was before this install rewrote it (none: there was none).
  bool listWritten_ = false;
  std::optional<std::string> listBefore_;
};

// The default install directory: %LOCALAPPDATA% joined with "Tarnel".
std::string defaultInstallDir();

}  // namespace tarnel::installer
