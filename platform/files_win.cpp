/*
 * Implements the platform file layer with Win32 calls on UTF-8 paths converted by widen and
 * narrow. Reading goes through openForReading and readPiecesFrom, which hand 64 KiB pieces to a
 * callback; readFile gathers them and turns a missing file or path into exists false. Writing goes
 * through writeAll and writeAllTo: a synced write deletes the target, creates it anew and flushes
 * it, and replaceFile then moves it over the real name. HeldFile and FileWriter keep a raw HANDLE
 * as an intptr_t with kClosed marking none, close before reopening and close in their destructors.
 */
#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

// Shares reading, writing and deleting, so a reader here never stops others from changing,
// renaming or removing the file.
HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads until ReadFile reports zero bytes, the end of the file; each piece points into the reused
// stack buffer and is valid only during that call to take.
Status readPiecesFrom(HANDLE file, const std::string& path, const std::function<void(std::string_view)>& take) {
  char buffer[64 * 1024];
  for (;;) {
    DWORD n = 0;
    // A failing read stops here; pieces already handed to take stay delivered.
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) return lastWindowsError("read " + path);
    if (n == 0) return {};
    take(std::string_view(buffer, n));
  }
}

// Writes every byte in pieces a DWORD can count; false with the error in GetLastError().
bool writeAllTo(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // 1 << 20 is 1 MiB per call, so the size_t length always fits a DWORD; 2.5 MiB goes as 1 MiB,
    // 1 MiB and 0.5 MiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    // Only what was written is dropped, so a short write is continued by the next round.
    bytes.remove_prefix(written);
  }
  return true;
}

// fresh selects the synced path: delete, CREATE_NEW, flush; otherwise CREATE_ALWAYS truncates an
// existing file.
Status writeAll(const std::string& path, const std::string& bytes, bool fresh) {
  const std::wstring wide = widen(path);
  // DeleteFileW removes a link itself, never its target.
  if (fresh && !DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return lastWindowsError("remove " + path);
  // Share mode 0 keeps others out while writing; with CREATE_NEW the open fails if the file
  // reappeared after the delete.
  WinHandle f(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, fresh ? CREATE_NEW : CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return lastWindowsError("open " + path);
  if (!writeAllTo(f.get(), bytes)) return lastWindowsError("write " + path);
  // Flushing before returning means the bytes are on disk before replaceFile moves the file over
  // its real name.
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
    // Only these two codes mean absent and give exists false; anything else, such as a folder,
    // which this open without FILE_FLAG_BACKUP_SEMANTICS cannot open, is an error.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileContent{};
    return windowsError("open " + path, err);
  }
  FileContent content{true, {}};
  Status read =
      readPiecesFrom(f.get(), path, [&content](std::string_view piece) { content.bytes.append(piece); });
  // A read error drops the bytes gathered so far.
  if (!read) return read.error();
  return content;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

HeldFile::~HeldFile() { close(); }

Status HeldFile::open(const std::string& path) {
  close();
  // Shares reading only: while held, others may read but cannot write, rename or delete it.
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
  // Rewinding to the start lets every call read the whole file, however far an earlier call got.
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
  // CREATE_ALWAYS truncates an existing file, so a second open starts it empty.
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
  // Marked closed before CloseHandle, so even after a failed close a second close returns success
  // without touching the handle.
  handle_ = kClosed;
  if (!CloseHandle(h)) return lastWindowsError("close " + path_);
  return {};
}

// Creates each prefix ending before a separator, then the whole path: "C:\a\b" skips "C:", creates
// "C:\a", then "C:\a\b".
Status createDirectories(const std::string& dir, int) {
  if (dir.empty()) return {};
  std::wstring wide = widen(dir);
  for (size_t pos = 0; pos != std::wstring::npos;) {
    pos = wide.find_first_of(L"\\/", pos + 1);
    std::wstring partial = wide.substr(0, pos);
    if (partial.empty() || partial.back() == L':') continue;  // "C:" is no directory to create
    if (!CreateDirectoryW(partial.c_str(), nullptr)) {
      const DWORD err = GetLastError();
      // ERROR_ALREADY_EXISTS is also what a file of that name gives, which is why the final check
      // below is needed.
      if (err != ERROR_ALREADY_EXISTS) return windowsError("mkdir " + narrow(partial), err);
    }
  }
  // Catches a file in place of the last folder, which the loop took as already existing.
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
  // REPLACE_EXISTING overwrites the target; WRITE_THROUGH returns only once the move is on disk.
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastWindowsError("rename " + from);
  }
  return {};
}

Status removeFile(const std::string& path) {
  // A file already missing counts as removed.
  if (!DeleteFileW(widen(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return lastWindowsError("remove " + path);
  }
  return {};
}

Result<std::vector<FolderEntry>> listFolder(const std::string& dir) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = widen(joinPath(dir, "*"));
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A missing folder lists as empty rather than failing.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return entries;
    return windowsError("list " + dir, err);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // Kind defaults to file and is changed only for links and folders.
    FolderEntry entry{joinPath(dir, narrow(name)), FolderEntry::Kind::kFile};
    // Only these reparse points lead elsewhere; a cloud placeholder or a deduplicated
    // file is still the file itself.
    const bool reparse = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    // For a reparse point dwReserved0 holds its tag.
    const DWORD tag = found.dwReserved0;
    // Checked before the directory bit, so a junction or directory link is listed as a link, not a
    // folder.
    if (reparse && (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT)) {
      entry.kind = FolderEntry::Kind::kLink;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = FolderEntry::Kind::kFolder;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which could change the last error.
  const DWORD err = GetLastError();
  FindClose(search);
  // Ending on any error other than running out of entries discards the list.
  if (err != ERROR_NO_MORE_FILES) return windowsError("list " + dir, err);
  return entries;
}

std::optional<std::string> finalPath(const std::string& path) {
  // No access to the content, only the name; FILE_FLAG_BACKUP_SEMANTICS lets a folder open.
  WinHandle f(CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(f.get(), name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    // On success n excludes the terminator and so is below the buffer size; a 300-character name
    // in a 260 buffer first returns 301, and the second call returns 300.
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    name.resize(n);  // too small: n is the size it needs, its terminator included
  }
  // "\\?\C:\x" → "C:\x", "\\?\UNC\server\share" → "\\server\share".
  if (name.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + narrow(std::wstring_view(name).substr(8));
  if (name.starts_with(L"\\\\?\\")) return narrow(std::wstring_view(name).substr(4));
  return narrow(name);
}

}  // namespace tarnel::platform
