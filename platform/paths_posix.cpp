/*
 * POSIX answers to the paths.h queries. They are built from environment variables read through
 * env(), which makes an unset variable and an empty one alike, and from /proc for the executable.
 */
#include <unistd.h>

#include "platform/env.h"
#include "platform/paths.h"

namespace tarnel::platform {
namespace {

std::string env(const char* name) {
  return getEnv(name).value_or("");
}

// "$HOME/<rest>", or empty when HOME is not set.
std::string underHome(const char* rest) {
  std::string home = env("HOME");
  return home.empty() ? "" : joinPath(home, rest);
}

}  // namespace

std::string configDir() {
  if (std::string appData = env("APPDATA"); !appData.empty()) return appData;
  // The XDG rules say to ignore a relative value.
  if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  return underHome(".config");
}

std::string userProfileDir() { return env("HOME"); }

std::string localAppDataDir() {
  return underHome(".local/share");
}

std::string tempDir() {
  // Trailing slashes are stripped but a lone "/" is kept: "/var/tmp/x//" gives "/var/tmp/x".
  std::string dir = env("TMPDIR");
  if (dir.empty()) return "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string desktopDir() {
  return underHome("Desktop");
}

std::string executablePath() {
  std::string path(256, '\0');
  for (;;) {
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer is retried at double the size. A 300-byte path fills all 256 bytes, then returns 300
    // of 512.
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool isAbsolutePath(const std::string& path) { return path.starts_with('/'); }

std::string dirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  // Skips the run of slashes before the last name: "a//b" gives "a", and "/tarneld", with only
  // slashes before it, gives "/".
  size_t end = path.find_last_not_of('/', slash);
  if (end == std::string::npos) return "/";
  return path.substr(0, end + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // Avoids doubling the separator, so "/" and "tmp" give "/tmp".
  if (dir.back() == '/') return dir + name;
  return dir + '/' + name;
}

const char* exeSuffix() {
  return "";
}

}  // namespace tarnel::platform
