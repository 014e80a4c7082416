/*
 * Answers the process questions from Linux's /proc directory. processUsage parses
 * /proc/<pid>/status and counts the entries of its fd directory. The child and user lists walk
 * every numeric /proc entry and parse its stat line after the last ')'. forEachEntry is the one
 * directory walker they all share; an unreadable directory yields no entries, so a process that
 * vanished mid-walk simply drops out.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_info.h"

namespace tarnel::platform {

namespace {

// Entries of a /proc directory other than "." and "..".
template <class F>
void forEachEntry(const std::string& dir, F each) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") each(name);
  }
  ::closedir(d);
}

}  // namespace

Result<ProcessUsage> processUsage(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  if (!status) return Error("process " + std::to_string(pid) + " cannot be inspected");
  ProcessUsage usage;
  // Lines other than VmRSS and Threads are skipped, so a process without a VmRSS line keeps
  // residentBytes at 0; "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "VmRSS:") {
      fields >> usage.residentBytes;
      usage.residentBytes *= 1024;  // the file says kB
    } else if (key == "Threads:") {
      fields >> usage.threads;
    }
  }
  // Each fd entry is one open descriptor; an unreadable fd directory leaves handles at 0.
  forEachEntry(proc + "/fd", [&](const std::string&) { ++usage.handles; });
  return usage;
}

int currentProcessId() { return static_cast<int>(::getpid()); }

std::vector<ChildProcess> childProcesses(int pid) {
  std::vector<ChildProcess> children;
  forEachEntry("/proc", [&](const std::string& name) {
    // Only all-digit names are processes; entries such as "self" or "meminfo" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) return;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return;
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    int parent = 0;
    // Zombies (state Z) have ended and are left out, as are lines whose fields do not parse.
    if (rest >> state >> parent && parent == pid && state != "Z") {
      children.push_back({std::stoi(name), text.substr(open + 1, close - open - 1)});
    }
  });
  return children;
}

std::vector<UserProcess> userProcesses() {
  std::vector<UserProcess> found;
  const uid_t self = ::getuid();
  const std::string ownPid = std::to_string(::getpid());
  forEachEntry("/proc", [&](const std::string& name) {
    // This process is left out of its own list.
    if (name.find_first_not_of("0123456789") != std::string::npos || name == ownPid) return;
    const std::string proc = "/proc/" + name;
    struct stat info {};
    if (::stat(proc.c_str(), &info) != 0 || info.st_uid != self) return;
    std::string image(4096, '\0');
    // A process whose exe link cannot be read is left out of the list.
    const ssize_t n = ::readlink((proc + "/exe").c_str(), image.data(), image.size());
    if (n <= 0) return;
    image.resize(static_cast<std::size_t>(n));
    std::ifstream stat(proc + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return;
    const auto close = text.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    int parent = 0;
    if (!(rest >> state >> parent) || state == "Z") return;
    found.push_back({std::stoi(name), parent, image});
  });
  return found;
}

void askToEnd(int pid) {
  // Zero or a negative pid would address process groups, so only positive pids get SIGTERM.
  if (pid > 0) ::kill(pid, SIGTERM);
}

}  // namespace tarnel::platform
