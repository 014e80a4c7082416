// The machine as the install steps see it. The real one runs the system tools and
// touches the disk; tests hand in a fake that records and injects failures, and never
// sleeps.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "platform/registry.h"

namespace tarnel::installer {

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

// Starts tarnel-gui.exe of `dir` in `dir`, without waiting; failures are ignored.
void launch(const std::string& dir);

}  // namespace tarnel::installer
