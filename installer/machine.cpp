// The real machine: programs through the platform's processes, files on disk.
#include "client/programs/programs.h"
#include <filesystem>
#include <fstream>
#include <thread>

#include "installer/machine.h"
#include "platform/clock.h"
#include "platform/file_security.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/registry.h"
#include "platform/system_folder.h"

namespace tarnel::installer {

namespace {

// A UTF-8 path as std::filesystem wants it (a plain std::string would be read in
// the ANSI code page on Windows).
std::filesystem::path pathOf(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

// Each override hands straight to the platform layer or the standard library; the object keeps no
// state of its own between calls.
class RealMachine : public Machine {
 public:
  // Spawns the program hidden, with a callback that appends each output chunk to a local string,
  // then blocks in wait() and only afterwards moves the text into `output`, so a caller never sees
  // partial output.
  Result<int> run(const std::string& program, const std::vector<std::string>& args, std::string* output) override {
    platform::SpawnOptions options;
    options.program = program;
    options.args = args;
    options.hidden = true;
    std::string collected;
    // The reader thread is joined by wait(), so `collected` is complete after it.
    options.onOutput = [&collected](std::string_view chunk) { collected += chunk; };
    auto process = platform::spawn(options);
    // A failed spawn returns its error at once and leaves `*output` unchanged.
    if (!process) return process.error();
    auto code = (*process)->wait();
    if (output) *output = std::move(collected);
    // The exit code, or whatever error wait() reports, goes back as is.
    return code;
  }

  std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name) override {
    return platform::userRegistryText(subkey, name);
  }

  Status setUserRegistryValues(const std::string& subkey, const std::vector<platform::RegistryValue>& values) override {
    return platform::setUserRegistryValues(subkey, values);
  }

  // The mode is fixed at 0755; callers of this interface cannot choose another.
  Status createDirectories(const std::string& dir) override { return platform::createDirectories(dir, 0755); }

  Status writeFile(const std::string& path, const std::string& bytes, int mode) override {
    return platform::writeFile(path, bytes, mode);
  }

  Status appendFile(const std::string& path, const std::string& bytes) override {
    // Binary append through pathOf, so line ends are not translated and UTF-8 names reach the
    // right file on Windows.
    std::ofstream file(pathOf(path), std::ios::binary | std::ios::app);
    if (file) file.write(bytes.data(), std::streamsize(bytes.size()));
    // If the open failed, the write is skipped and the stream already holds failbit, so flush()
    // tests false and one error covers a failed open, write or flush.
    if (!file.flush()) return Error("append " + path + ": failed");
    return {};
  }

  void removeFile(const std::string& path) override {
    std::error_code ignored;
    // The error_code overload keeps a missing file or a refused removal from throwing; such
    // failures are dropped.
    std::filesystem::remove(pathOf(path), ignored);
  }

  Result<std::string> readFile(const std::string& path) override {
    auto file = platform::readFile(path);
    if (!file) return file.error();
    // The platform read reports a missing file as success with exists false; here that becomes an
    // error, as the interface promises.
    if (!file->exists) return Error(path + ": no such file");
    return std::move(file->bytes);
  }

  bool fileExists(const std::string& path) override {
    std::error_code ignored;
    // A status query that fails counts as absent rather than throwing.
    return std::filesystem::exists(pathOf(path), ignored);
  }

  Status renameFile(const std::string& from, const std::string& to) override {
    return platform::replaceFile(from, to);
  }

  std::vector<platform::UserProcess> processes() override { return platform::userProcesses(); }

  void askToEnd(int pid) override { platform::askToEnd(pid); }
  // The kill outcome is discarded, so terminate reports nothing.
  void terminate(int pid) override { (void)platform::killProcess(pid); }
  bool running(int pid) override { return platform::processAlive(pid); }

  Result<int> start(const std::string& program, bool hidden) override {
    platform::SpawnOptions options;
    options.program = program;
    // The program's own folder becomes its working directory and the process is detached from this
    // one; only its pid is returned, and it is never waited for.
    options.workingDir = platform::dirName(program);
    options.detached = true;
    options.hidden = hidden;
    auto process = platform::spawn(options);
    if (!process) return process.error();
    return (*process)->pid();
  }

  std::string profileDir() override { return platform::userProfileDir(); }
  Result<std::vector<platform::FolderEntry>> folderEntries(const std::string& dir) override {
    return platform::listFolder(dir);
  }
  std::optional<std::string> finalPath(const std::string& path) override { return platform::finalPath(path); }
  Result<bool> ownedByAnotherUser(const std::string& path) override { return platform::ownedByAnotherUser(path); }
  Status restrictToOwner(const std::string& path) override { return platform::restrictToOwner(path); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  Time now() override { return platform::nowLocal(); }
  std::string tempDir() override { return platform::tempDir(); }
  std::string systemDir() override { return platform::systemFolder(); }
};

}  // namespace

// A fresh instance on each call, owned by the caller.
std::unique_ptr<Machine> realMachine() { return std::make_unique<RealMachine>(); }

void launch(const std::string& dir) {
  platform::SpawnOptions options;
  // The GUI program's file name comes from the shared programs table, joined onto `dir`; unlike
  // start(), no hidden flag is set, and the spawn result is thrown away.
  options.program = platform::joinPath(dir, programs::windowsFileOf(programs::kGui));
  options.workingDir = dir;
  options.detached = true;
  (void)platform::spawn(options);
}

}  // namespace tarnel::installer
