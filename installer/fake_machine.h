// The machine the installer's tests hand to the install steps.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/install_files.h"
#include "installer/machine.h"
#include "platform/paths.h"
#include "platform/system_folder.h"

namespace tarnel::installer::testing {

// Records what an install does to the machine; files live in a map; failures and
// tool output are scripted per test. It never sleeps, it only notes the waits.
class FakeMachine : public Machine {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> args;
  };
  std::vector<Run> runs;
  // "run reg.exe", "registry SUBKEY", "sleep 400", "write PATH", "mkdir PATH", "rename FROM > TO", "remove PATH",
  // "close PID", "end PID", "start PATH", "owner PATH", "protect PATH"
  std::vector<std::string> events;
  std::map<std::string, std::string> files;
  std::vector<platform::UserProcess> programs;  // this user's running processes
  std::map<std::string, std::string> registry;  // "subkey|name" → text value
  // Each setUserRegistryValues call, whole, in order.
  std::vector<std::pair<std::string, std::vector<platform::RegistryValue>>> registryWrites;
  std::vector<std::string> removed;
  std::vector<std::chrono::milliseconds> sleeps;
  int writeAttempts = 0;

  // Scripted behaviour.
  std::function<Result<int>(const Run&, std::string*)> onRun = [](const Run&, std::string*) { return Result<int>(0); };
  std::function<Status(const std::string& path, const std::string& bytes)> onWrite;
  std::function<Status(const std::string& from, const std::string& to)> onRename;
  // What a started program does: by default it runs on as "started PATH".
  std::function<Result<int>(const std::string& program)> onStart;
  std::string profile = "root";
  std::string system = platform::systemFolder();
  // Folders made or standing (besides those that hold a file), links, and what the system
  // names a path as ("finalPath", looked up letter case aside, as Windows would).
  std::set<std::string> folders, links;
  std::map<std::string, std::string> finals;
  // Paths another user owns; paths whose owner cannot be read.
  std::set<std::string> othersOwn, ownerUnreadable;
  std::string failMkdir;
  std::string garbledOnDisk;  // base name of a file that reads back otherwise than written
  int nextPid = 1000;

  Result<int> run(const std::string& program, const std::vector<std::string>& args, std::string* output) override {
    runs.push_back({program, args});
    events.push_back("run " + program);
    return onRun(runs.back(), output);
  }
  std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name) override {
    auto found = registry.find(subkey + "|" + name);
    if (found == registry.end()) return std::nullopt;
    return found->second;
  }
  Status setUserRegistryValues(const std::string& subkey, const std::vector<platform::RegistryValue>& values) override {
    events.push_back("registry " + subkey);
    registryWrites.emplace_back(subkey, values);
    return {};
  }
  Status createDirectories(const std::string& dir) override {
    events.push_back("mkdir " + dir);
    if (dir == failMkdir) return Error("mkdir " + dir + ": denied");
    folders.insert(dir);
    return {};
  }
  Status writeFile(const std::string& path, const std::string& bytes, int mode) override {
    ++writeAttempts;
    events.push_back("write " + path);
    if (onWrite) {
      if (Status s = onWrite(path, bytes); !s) return s;
    }
    files[path] = bytes;
    return {};
  }
  Status appendFile(const std::string& path, const std::string& bytes) override {
    files[path] += bytes;
    return {};
  }
  void removeFile(const std::string& path) override {
    removed.push_back(path);
    if (files.erase(path)) events.push_back("remove " + path);
  }
  Result<std::string> readFile(const std::string& path) override {
    auto found = files.find(path);
    if (found == files.end()) return Error(path + ": no such file");
    if (baseName(path) == garbledOnDisk) return std::string("garbled");
    return found->second;
  }
  bool fileExists(const std::string& path) override {
    return files.count(path) || folders.count(path) || links.count(path) || !folderEntries(path)->empty();
  }
  Status renameFile(const std::string& from, const std::string& to) override {
    events.push_back("rename " + from + " > " + to);
    if (onRename) {
      if (Status s = onRename(from, to); !s) return s;
    }
    auto found = files.find(from);
    if (found == files.end()) return Error(from + ": no such file");
    files[to] = found->second;
    files.erase(from);
    return {};
  }
  std::vector<platform::UserProcess> processes() override { return programs; }
  void askToEnd(int pid) override { events.push_back("close " + std::to_string(pid)); }
  void terminate(int pid) override {
    events.push_back("end " + std::to_string(pid));
    std::erase_if(programs, [pid](const platform::UserProcess& p) { return p.pid == pid; });
  }
  bool running(int pid) override {
    return std::any_of(programs.begin(), programs.end(), [pid](const platform::UserProcess& p) { return p.pid == pid; });
  }
  Result<int> start(const std::string& program, bool) override {
    events.push_back("start " + program);
    if (onStart) return onStart(program);
    programs.push_back({++nextPid, 1, program});
    return nextPid;
  }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    events.push_back("sleep " + std::to_string(d.count()));
  }
  std::string profileDir() override { return profile; }
  Result<std::vector<platform::FolderEntry>> folderEntries(const std::string& dir) override {
    const std::string prefix = platform::joinPath(dir, "");
    std::map<std::string, platform::FolderEntry::Kind> found;
    auto take = [&](const std::string& path, platform::FolderEntry::Kind kind) {
      if (!path.starts_with(prefix) || path.size() == prefix.size()) return;
      const size_t next = path.find_first_of("\\/", prefix.size());
      if (next != std::string::npos) kind = platform::FolderEntry::Kind::kFolder;
      found.emplace(path.substr(0, next), kind);
    };
    for (const auto& [path, bytes] : files) take(path, platform::FolderEntry::Kind::kFile);
    for (const std::string& path : folders) take(path, platform::FolderEntry::Kind::kFolder);
    for (const std::string& path : links) take(path, platform::FolderEntry::Kind::kLink);
    std::vector<platform::FolderEntry> entries;
    for (const auto& [path, kind] : found) entries.push_back({path, kind});
    return entries;
  }
  std::optional<std::string> finalPath(const std::string& path) override {
    for (const auto& [name, final] : finals) {
      if (lowered(name) == lowered(path)) return final;
    }
    return std::nullopt;
  }
  Result<bool> ownedByAnotherUser(const std::string& path) override {
    events.push_back("owner " + path);
    if (ownerUnreadable.count(path)) return Error("owner of " + path + ": access denied");
    return othersOwn.count(path) != 0;
  }
  Status restrictToOwner(const std::string& path) override {
    events.push_back("protect " + path);
    return {};
  }
  Time now() override { return Time{1796340190, 0, 8 * 3600}; }  // 2026-12-04T07:23:10+08:00
  std::string tempDir() override { return "TMP"; }
  std::string systemDir() override { return system; }
 private:
  static std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
};

}  // namespace tarnel::installer::testing
