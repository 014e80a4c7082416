// tarnel-setup's portable core: the command line, the payload archive, the install
// steps over a replaceable view of the machine, the scripts and registry values it
// writes, and the wizard's checks of a service address. client.json is the state
// package's (client/state/state.h), shared with the daemon and the desktop client.
// The Win32 program in win32/ builds on this and holds no install logic of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "platform/registry.h"

namespace tarnel::installer {

// The release this installer carries; goes into update.log and the uninstall entry.
extern const char* const kVersion;
// The service address used when client.json names none (after trimming).
extern const char* const kDefaultServer;
// The per-user uninstall entry: this key under HKEY_CURRENT_USER.
inline constexpr const char* kUninstallSubkey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel";

// ---- Command line

struct Options {
  std::string dir;
  bool nolaunch = false, noshortcuts = false, quiet = false, noreg = false, upgrade = false;
};

enum class Mode { kUpgrade, kSilent, kWizard };

struct CommandLine {
  Options options;
  // -1: go on; otherwise end with this code (the usage or the error went to `output`).
  int exitCode = -1;
  std::string output;
};

// Parses the arguments after the program name: one or two hyphens, the directory's
// value after a blank or "=", switches without a separate value ("-quiet=false").
// Anything else, a stray word included, ends with the usage and code 2; "-h" with 0.
CommandLine parseCommandLine(const std::vector<std::string>& args);
// "upgrade" wins; "quiet" or "nolaunch" install silently; otherwise the wizard.
Mode modeOf(const Options& options);

// ---- The payload archive

struct ZipEntry {
  std::string name;  // as stored, "/" separated
  bool directory = false;
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0, size = 0;
  std::uint64_t dataOffset = 0;  // of the compressed bytes within the archive
};

// A zip archive held in memory, checked in full when opened: every header inside
// the bytes, every entry's size and CRC-32 as stored, no name that is absolute or
// holds "..". Nothing of a broken archive is ever handed out. The bytes must
// outlive the archive.
class ZipArchive {
 public:
  // Safe on any input (the fuzzing entry point).
  static Result<ZipArchive> open(std::string_view bytes);
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry's content, inflated and checked again.
  Result<std::string> read(const ZipEntry& entry) const;

 private:
  explicit ZipArchive(std::string_view bytes) : bytes_(bytes) {}
  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
};

// ---- The machine as the install steps see it


// The real one runs the system tools and touches the disk; tests hand in a fake
// that records and injects failures, and never sleeps.
class Machine {
 public:
  virtual ~Machine() = default;
  // Runs a program hidden and waits for it. The exit code, or an error when it could
  // not be started; `output` (when given) gets its standard output and error. System
  // tools are named by their full path under systemDir(), never looked up in PATH.
  virtual Result<int> run(const std::string& program, const std::vector<std::string>& args,
                          std::string* output = nullptr) = 0;
  // A text value of the current user's registry (see platform/registry.h).
  virtual std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name) = 0;
  // Writes values into a key of the current user's registry (see platform/registry.h).
  virtual Status setUserRegistryValues(const std::string& subkey, const std::vector<platform::RegistryValue>& values) = 0;
  virtual Status createDirectories(const std::string& dir) = 0;  // with parents, 0755
  // Creates or truncates `path` (POSIX mode `mode`), writes `bytes`, closes it.
  virtual Status writeFile(const std::string& path, const std::string& bytes, int mode) = 0;
  // Appends to `path`, created with mode 0644.
  virtual Status appendFile(const std::string& path, const std::string& bytes) = 0;
  virtual void removeFile(const std::string& path) = 0;
  // The whole file, or an error when it cannot be read (a missing file included).
  virtual Result<std::string> readFile(const std::string& path) = 0;
  virtual bool fileExists(const std::string& path) = 0;
  // Renames `from` to `to`, replacing a file `to`.
  virtual Status renameFile(const std::string& from, const std::string& to) = 0;
  // The processes of the user we run as, with their executables.
  virtual std::vector<platform::UserProcess> processes() = 0;
  // A close request (a window's close button), then a forced end.
  virtual void askToEnd(int pid) = 0;
  virtual void terminate(int pid) = 0;
  virtual bool running(int pid) = 0;
  // Starts `program` in its own folder, detached from us; hidden (no window at all)
  // when asked. The process id.
  virtual Result<int> start(const std::string& program, bool hidden) = 0;
  // The user's own folder (%USERPROFILE%): what lies inside is the user's alone already.
  virtual std::string profileDir() = 0;
  // What `dir` holds directly; nothing when it does not exist (platform/files.h).
  virtual Result<std::vector<platform::FolderEntry>> folderEntries(const std::string& dir) = 0;
  // `path` as the system names it with its links and junctions followed; none when it
  // does not exist (platform/files.h).
  virtual std::optional<std::string> finalPath(const std::string& path) = 0;
  // Whether `path` belongs to another user than us, the system and the administrators
  // (platform/file_security.h).
  virtual Result<bool> ownedByAnotherUser(const std::string& path) = 0;
  // Leaves `path` to the user, the system and the administrators; it follows a link
  // (platform/file_security.h).
  virtual Status restrictToOwner(const std::string& path) = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual Time now() = 0;  // local time with its zone offset
  virtual std::string tempDir() = 0;
  // Where the system's own programs live (platform/system_folder.h).
  virtual std::string systemDir() = 0;
};

std::unique_ptr<Machine> realMachine();

// ---- Install steps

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
// The PowerShell script that makes the desktop and start-menu shortcuts.
std::string shortcutScript(const std::string& dir);
// `text` made safe inside a single-quoted PowerShell string.
std::string powerShellQuoted(std::string_view text);
// The uninstall script, the same for every install (LF line ends). Its switch
// -RemoveData also removes the logs and the settings.
std::string uninstallScript();
// The uninstaller program in the install folder: the Apps list's and the start
// menu's way to uninstall. It asks about the logs and settings (nothing when given
// kUninstallerQuiet) and runs uninstall.ps1 without a console window.
inline constexpr const char* kUninstallerName = "tarnel-uninstall.exe";
inline constexpr const char* kUninstallerQuiet = "-quiet";
// Windows PowerShell under the system folder `systemDir`: started by this full path, as
// a powershell.exe found through PATH could be anyone's. An error when `systemDir` is
// not a full path.
Result<std::string> powerShellPath(const std::string& systemDir);
// The arguments of powershell.exe that run uninstall.ps1 of `dir`.
std::vector<std::string> uninstallScriptArgs(const std::string& dir, bool removeData);
// The values of the uninstall entry of `release`, in order: the payload's size in KiB
// and the install's day as "yyyymmdd" go into it too.
std::vector<platform::RegistryValue> uninstallEntry(const std::string& dir, const std::string& release,
                                                    std::uint64_t sizeKiB, const std::string& installDate);
// The last component of a path ("\" or "/" separated).
std::string baseName(const std::string& path);
// The list of the files an install put into its folder, one name a line, in that
// folder: only these are ever overwritten by a later install or removed by the uninstaller.
inline constexpr const char* kFileList = "installed-files.txt";
// Beside each installed file during an install: the new one before it takes the
// name, the old one after it stepped aside.
inline constexpr const char* kStagedSuffix = ".new";
inline constexpr const char* kOldSuffix = ".old";
// Where the archive entry `name` ("/" separated) goes in `dir`.
std::string entryPath(const std::string& dir, std::string_view name);
// The name a user knows a file by: its base name without those suffixes.
std::string fileNameShown(const std::string& path);

// Starts tarnel-gui.exe of `dir` in `dir`, without waiting; failures are ignored.
void launch(const std::string& dir);

// ---- Where a folder lies (Windows paths, as the installer sees them)

// `path` as Windows reads its text before it looks at the disk: either separator taken
// and "\" written, repeated separators and a trailing one dropped, "." and ".." resolved
// (".." never climbs above a drive, a share or the root), a "\\?\" prefix taken off.
// The letter case stays as it is.
std::string normalizedPath(std::string_view path);
// `path` normalised, then its longest part that exists (the folder itself once it is
// made, else its nearest parent) named by the system with links and junctions followed.
std::string canonicalPath(Machine& machine, const std::string& path);
// Whether the canonical `path` is `folder` or lies in it, letter case aside.
bool isInside(std::string_view path, std::string_view folder);

// ---- The wizard's checks (the address typed goes through state::normalizeServer,
// any length accepted)

// The install folder as typed, trimmed of white space (the ideographic blank U+3000
// too); empty or relative folders fail.
Result<std::string> checkInstallDir(std::string_view typed);
// GET address + "/healthz" within 8 s; only 200 passes. A stop request ends it at once.
Status probeServer(const std::string& address, std::stop_token stop = {});

}  // namespace tarnel::installer
