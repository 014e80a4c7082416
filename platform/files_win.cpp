#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Status readPiecesFrom(HANDLE file, const std::string& path, const std::function<void(std::string_view)>& take) {
  char buffer[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) return lastWindowsError("read " + path);
    if (n == 0) return {};
    take(std::string_view(buffer, n));
  }
}

// Writes every byte in pieces a DWORD can count; false with the error in GetLastError().
bool writeAllTo(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

Status writeAll(const std::string& path, const std::string& bytes, bool fresh) {
  const std::wstring wide = widen(path);
  // DeleteFileW removes a link itself, never its target.
  if (fresh && !DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return lastWindowsError("remove " + path);
  WinHandle f(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, fresh ? CREATE_NEW : CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return lastWindowsError("open " + path);
  if (!writeAllTo(f.get(), bytes)) return lastWindowsError("write " + path);
  if (fresh && !FlushFileBuffers(f.get())) return lastWindowsError("sync " + path);
  return {};
}

}  // namespace

Status readFilePieces(const std::string& path, const std::function<void(std::string_view)>& take) {
  WinHandle f(openForReading(path));
  if (!f) return lastWindowsError("open " + path);
  return readPiecesFrom(f.get(), path, take);
}

Result<FileContent> readFile(const std::string& path) {
  WinHandle f(openForReading(path));
  if (!f) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileContent{};
    return windowsError("open " + path, err);
  }
  FileContent content{true, {}};
  Status read =
      readPiecesFrom(f.get(), path, [&content](std::string_view piece) { content.bytes.append(piece); });
  if (!read) return read.error();
  return content;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

HeldFile::~HeldFile() { close(); }

Status HeldFile::open(const std::string& path) {
  close();
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastWindowsError("open " + path);
  path_ = path;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

Status HeldFile::readPieces(const std::function<void(std::string_view)>& take) {
  if (handle_ == kClosed) return Error("read " + path_ + ": the file is not open");
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return lastWindowsError("seek " + path_);
  return readPiecesFrom(h, path_, take);
}

void HeldFile::close() {
  if (handle_ == kClosed) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kClosed;
}

FileWriter::~FileWriter() { (void)close(); }

Status FileWriter::open(const std::string& path, int) {
  (void)close();
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastWindowsError("open " + path);
  path_ = path;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

Status FileWriter::write(std::string_view bytes) {
  if (!isOpen()) return Error("write " + path_ + ": the file is not open");
  if (!writeAllTo(reinterpret_cast<HANDLE>(handle_), bytes)) return lastWindowsError("write " + path_);
  return {};
}

Status FileWriter::close() {
  if (!isOpen()) return {};
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = kClosed;
  if (!CloseHandle(h)) return lastWindowsError("close " + path_);
  return {};
}

Status createDirectories(const std::string& dir, int) {
  if (dir.empty()) return {};
  std::wstring wide = widen(dir);
  for (size_t pos = 0; pos != std::wstring::npos;) {
    pos = wide.find_first_of(L"\\/", pos + 1);
    std::wstring partial = wide.substr(0, pos);
    if (partial.empty() || partial.back() == L':') continue;  // "C:" is no directory to create
    if (!CreateDirectoryW(partial.c_str(), nullptr)) {
      const DWORD err = GetLastError();
      if (err != ERROR_ALREADY_EXISTS) return windowsError("mkdir " + narrow(partial), err);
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
    return lastWindowsError("rename " + from);
  }
  return {};
}

Status restrictToOwner(const std::string& dir) {
  // The user's SID from our token; SYSTEM and the Administrators group by their well-known SIDs.
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    return lastWindowsError("protect " + dir);
  }
  WinHandle token(rawToken);
  alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size)) {
    return lastWindowsError("protect " + dir);
  }
  unsigned char system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system, adminsSize = sizeof admins;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize)) {
    return lastWindowsError("protect " + dir);
  }
  EXPLICIT_ACCESS_W entries[3] = {};
  PSID sids[3] = {reinterpret_cast<TOKEN_USER*>(user)->User.Sid, system, admins};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL acl = nullptr;
  if (DWORD e = SetEntriesInAclW(3, entries, nullptr, &acl); e != ERROR_SUCCESS) {
    return windowsError("protect " + dir, e);
  }
  std::wstring wide = widen(dir);
  // Protected: nothing the parent folder grants (to "Users", say) is inherited.
  DWORD e = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  acl, nullptr);
  LocalFree(acl);
  if (e != ERROR_SUCCESS) return windowsError("protect " + dir, e);
  return {};
}

}  // namespace tarnel::platform
