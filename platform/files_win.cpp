#include <windows.h>

#include "platform/files.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

Error lastError(const char* op, const std::string& path) {
  return Error(std::string(op) + " " + path + ": " + windowsErrorText(GetLastError()));
}

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

Status writeAll(const std::string& path, const std::string& bytes, bool fresh) {
  const std::wstring wide = widen(path);
  // DeleteFileW removes a link itself, never its target.
  if (fresh && !DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return lastError("remove", path);
  Handle f{CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, fresh ? CREATE_NEW : CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return lastError("open", path);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(f.h, bytes.data() + done, chunk, &written, nullptr)) return lastError("write", path);
    done += written;
  }
  if (fresh && !FlushFileBuffers(f.h)) return lastError("sync", path);
  return {};
}

}  // namespace

Result<FileContent> readFile(const std::string& path) {
  Handle f{CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileContent{};
    return Error("open " + path + ": " + windowsErrorText(err));
  }
  FileContent content{true, {}};
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buffer, sizeof buffer, &n, nullptr)) return lastError("read", path);
    if (n == 0) break;
    content.bytes.append(buffer, n);
  }
  return content;
}

Status createDirectories(const std::string& dir, int) {
  if (dir.empty()) return {};
  std::wstring wide = widen(dir);
  for (size_t pos = 0; pos != std::wstring::npos;) {
    pos = wide.find_first_of(L"\\/", pos + 1);
    std::wstring partial = wide.substr(0, pos);
    if (partial.empty() || partial.back() == L':') continue;  // "C:" is no directory to create
    if (!CreateDirectoryW(partial.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return Error("mkdir " + narrow(partial) + ": " + windowsErrorText(GetLastError()));
    }
  }
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Error("mkdir " + dir + ": not a directory");
  }
  return {};
}

Status writeFileSynced(const std::string& path, const std::string& bytes, int) {
  return writeAll(path, bytes, true);
}

Status writeFile(const std::string& path, const std::string& bytes, int) { return writeAll(path, bytes, false); }

Status replaceFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastError("rename", from);
  }
  return {};
}

}  // namespace tarnel::platform
