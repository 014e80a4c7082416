// tarnel-setup's portable core: the command line, the payload archive, the install
// steps over a replaceable view of the machine, the scripts and registry values it
// writes, client.json, and the wizard's checks of a service address.
// The Win32 program in win32/ builds on this and holds no install logic of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace tarnel::installer {

// The release this installer carries; goes into update.log and the uninstall entry.
extern const char* const kVersion;
// The service address used when client.json names none.
extern const char* const kDefaultServer;
// The per-user uninstall entry, for reg.exe, and the same key under HKEY_CURRENT_USER.
inline constexpr const char* kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel";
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
  // Runs a system tool hidden and waits for it. The exit code, or an error when it
  // could not be started; `output` (when given) gets its standard output and error.
  virtual Result<int> run(const std::string& program, const std::vector<std::string>& args,
                          std::string* output = nullptr) = 0;
  // A text value of the current user's registry (see platform/registry.h).
  virtual std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name) = 0;
  virtual Status createDirectories(const std::string& dir) = 0;  // with parents, 0755
  // Creates or truncates `path` (POSIX mode `mode`), writes `bytes`, closes it.
  virtual Status writeFile(const std::string& path, const std::string& bytes, int mode) = 0;
  // Appends to `path`, created with mode 0644.
  virtual Status appendFile(const std::string& path, const std::string& bytes) = 0;
  virtual void removeFile(const std::string& path) = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual Time now() = 0;  // local time with its zone offset
  virtual std::string tempDir() = 0;
};

std::unique_ptr<Machine> realMachine();

// ---- Install steps

class Installer {
 public:
  // `payload` holds the archive's bytes and must outlive the Installer.
  Installer(Machine& machine, std::string_view payload) : m_(machine), payload_(payload) {}

  // Stops the running programs, unpacks the payload into `dir` and, unless told
  // not to, creates the shortcuts and the uninstall entry; writes uninstall.ps1.
  Status install(const std::string& dir, bool noShortcuts, bool noRegistry);
  // install, then client.json with `server`.
  Status installWithConfig(const std::string& dir, const std::string& server, bool noShortcuts, bool noRegistry);
  // A polite close of the GUI, then forced ends of the GUI, the daemon and the engine.
  void killClients();
  // Up to 12 attempts 400 ms apart, each reading the entry afresh and writing it whole.
  Status writeWithRetry(const std::string& path, const ZipArchive& archive, const ZipEntry& entry);
  // The registered InstallLocation, else %LOCALAPPDATA%\Tarnel.
  std::string existingInstallDir();
  // Appends one line to update.log in `dir`; failures are ignored.
  void writeUpdateLog(const std::string& dir, const std::string& text);
  // Runs the shortcut script through PowerShell and logs its outcome; never fails.
  void createShortcuts(const std::string& dir);
  // The uninstall entry, one reg.exe run per value; failures are ignored.
  void writeRegistry(const std::string& dir);

 private:
  Machine& m_;
  std::string_view payload_;
};

// The default install directory: %LOCALAPPDATA% joined with "Tarnel".
std::string defaultInstallDir();
// The PowerShell script that makes the desktop and start-menu shortcuts.
std::string shortcutScript(const std::string& dir);
// `text` made safe inside a single-quoted PowerShell string.
std::string powerShellQuoted(std::string_view text);
// The uninstall script, the same for every install (LF line ends).
std::string uninstallScript();
// The arguments of the reg.exe runs that write the uninstall entry, in order.
std::vector<std::vector<std::string>> registryCommands(const std::string& dir);
// The last component of a path ("\" or "/" separated).
std::string baseName(const std::string& path);

// ---- client.json (in %APPDATA%\Tarnel)

Status writeClientConfig(const std::string& server);
// Its "server" trimmed of white space; empty when the file is missing, unreadable or not JSON.
std::string readClientConfigServer();

// Starts tarnel-gui.exe of `dir` in `dir`, without waiting; failures are ignored.
void launch(const std::string& dir);

// ---- The wizard's checks

// "https://" in front unless the text starts with "http://" or "https://", then
// without trailing "/". Empty text fails.
Result<std::string> normalizeWizardServer(const std::string& text);
// GET address + "/healthz" within 8 s; only 200 passes. A stop request ends it at once.
Status probeServer(const std::string& address, std::stop_token stop = {});

}  // namespace tarnel::installer
