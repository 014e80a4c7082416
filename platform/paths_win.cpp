#include <windows.h>

#include <shlobj.h>

#include "platform/env.h"
#include "platform/paths.h"
#include "platform/win_text.h"

namespace tarnel::platform {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string withoutTrailingSeparator(std::string dir) {
  // "C:\" keeps its separator: without it, it would name the drive's current directory.
  while (dir.size() > 1 && isSeparator(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
  return dir;
}

// Length of the root part: "C:\" (3), "C:" (2), "\\server\share\" or "\" (up to
// and including the separator that follows), 0 for a relative path.
size_t rootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t server = path.find_first_of("\\/", 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string::npos ? path.size() : share + 1;
  }
  return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

// FOLDERID_Desktop, spelled out: taking it from libuuid links in every GUID the
// library knows (about 130 KB).
constexpr KNOWNFOLDERID kDesktopFolder = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};

}  // namespace

std::string configDir() {
  return getEnv("APPDATA").value_or("");
}

std::string userProfileDir() { return getEnv("USERPROFILE").value_or(""); }

std::string localAppDataDir() {
  return getEnv("LOCALAPPDATA").value_or("");
}

std::string tempDir() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return "";
  return withoutTrailingSeparator(narrow(std::wstring_view(buffer, n)));
}

std::string desktopDir() {
  wchar_t* path = nullptr;
  std::string dir;
  if (SUCCEEDED(SHGetKnownFolderPath(kDesktopFolder, 0, nullptr, &path))) dir = narrow(path);
  CoTaskMemFree(path);  // also required after a failure
  return dir;
}

std::string executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
}

std::string dirName(const std::string& path) {
  size_t root = rootLength(path);
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos || last < root) return path.substr(0, root);
  size_t end = path.find_last_not_of("\\/", last);
  if (end == std::string::npos || end + 1 < root) return path.substr(0, root);
  return path.substr(0, std::max(end + 1, root));
}

bool isAbsolutePath(const std::string& path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':') return isSeparator(path[2]);
  // A UNC path needs its server and its share: "\\server\share".
  if (path.size() < 5 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
  const size_t server = path.find_first_of("\\/", 2);
  return server != std::string::npos && server > 2 && server + 1 < path.size() && !isSeparator(path[server + 1]);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (isSeparator(dir.back()) || (dir.size() == 2 && dir[1] == ':')) return dir + name;
  return dir + '\\' + name;
}

const char* exeSuffix() {
  return ".exe";
}

}  // namespace tarnel::platform
