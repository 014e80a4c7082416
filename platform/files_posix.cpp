/*
 * Reads, writes, creates folders, lists, renames and resolves paths on POSIX descriptors. Reads go
 * through readPiecesFrom and writes through writeAllTo, and both retry on EINTR. The Fd guard
 * closes descriptors on early returns. HeldFile and FileWriter keep their descriptor in an
 * intptr_t, with -1 meaning closed, and each open first closes any earlier descriptor. Errors
 * carry the operation, the path and the strerror text.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace tarnel::platform {

namespace {

Error errnoError(const char* op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

// Closes the descriptor on every path.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Status readPiecesFrom(int fd, const std::string& path, const std::function<void(std::string_view)>& take) {
  // The buffer is reused on the next read, so each piece handed to take is valid only during that
  // call and must be copied if it is kept.
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("read", path, errno);
    if (n == 0) return {};
    take(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

// Writes every byte, going on after short writes; false with errno set on failure.
bool writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A short write reports fewer bytes than asked. Only those are dropped and the loop writes the
    // rest: 10 written of 30 leaves 20.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Status writeAll(const std::string& path, const std::string& bytes, int mode, bool fresh) {
  // A fresh write first removes whatever stands at the path, so the exclusive open can succeed,
  // and a missing file is fine. If another file appears between unlink and open, O_EXCL fails with
  // EEXIST.
  if (fresh && ::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  // O_NOFOLLOW with O_EXCL refuses a link. The in-place form follows links and keeps an existing
  // file's mode, because mode applies only when the file is created.
  const int how = fresh ? O_CREAT | O_EXCL | O_NOFOLLOW : O_CREAT | O_TRUNC;
  Fd f{::open(path.c_str(), O_WRONLY | how | O_CLOEXEC, mode)};
  if (f.fd < 0) return errnoError("open", path, errno);
  if (!writeAllTo(f.fd, bytes)) return errnoError("write", path, errno);
  // Only fresh writes are synced, so a later rename never exposes bytes that have not reached the
  // disk.
  if (fresh && ::fsync(f.fd) != 0) return errnoError("sync", path, errno);
  int fd = f.fd;
  // The guard is disarmed before the explicit close, so the descriptor is closed once and a close
  // error is returned, not lost in the destructor.
  f.fd = -1;
  if (::close(fd) != 0) return errnoError("close", path, errno);
  return {};
}

}  // namespace

Status readFilePieces(const std::string& path, const std::function<void(std::string_view)>& take) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errnoError("open", path, errno);
  return readPiecesFrom(f.fd, path, take);
}

Result<FileContent> readFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    // A missing file is a success with exists false; any other open failure, such as permission,
    // is an Error.
    if (errno == ENOENT) return FileContent{};
    return errnoError("open", path, errno);
  }
  FileContent content{true, {}};
  Status read = readPiecesFrom(f.fd, path, [&content](std::string_view piece) { content.bytes.append(piece); });
  if (!read) return read.error();
  return content;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

HeldFile::~HeldFile() { close(); }

Status HeldFile::open(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", path, errno);
  path_ = path;
  handle_ = fd;
  return {};
}

Status HeldFile::readPieces(const std::function<void(std::string_view)>& take) {
  if (handle_ == kClosed) return Error("read " + path_ + ": the file is not open");
  // Rewinds first, so each call reads the whole file even when an earlier read left the offset at
  // the end.
  if (::lseek(int(handle_), 0, SEEK_SET) != 0) return errnoError("seek", path_, errno);
  return readPiecesFrom(int(handle_), path_, take);
}

void HeldFile::close() {
  if (handle_ == kClosed) return;
  ::close(int(handle_));
  handle_ = kClosed;
}

FileWriter::~FileWriter() { (void)close(); }

Status FileWriter::open(const std::string& path, int mode) {
  (void)close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoError("open", path, errno);
  path_ = path;
  handle_ = fd;
  return {};
}

Status FileWriter::write(std::string_view bytes) {
  if (!isOpen()) return Error("write " + path_ + ": the file is not open");
  if (!writeAllTo(static_cast<int>(handle_), bytes)) return errnoError("write", path_, errno);
  return {};
}

Status FileWriter::close() {
  if (!isOpen()) return {};
  const int fd = static_cast<int>(handle_);
  // Marked closed before close(2), so a failing close is not retried and a second call returns
  // success.
  handle_ = kClosed;
  if (::close(fd) != 0) return errnoError("close", path_, errno);
  return {};
}

Status createDirectories(const std::string& dir, int mode) {
  if (dir.empty()) return {};
  std::string partial;
  size_t pos = 0;
  // Makes each '/'-ended prefix in turn, accepting EEXIST. For "/a/b" the search starts at 1,
  // skipping the leading slash, and makes "/a" and then "/a/b".
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return errnoError("mkdir", partial, errno);
    }
  }
  struct stat st {};
  // EEXIST is also returned when a file holds the name, so this check confirms the result is a
  // folder.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error("mkdir " + dir + ": not a directory");
  return {};
}

Status writeFileSynced(const std::string& path, const std::string& bytes, int mode) {
  return writeAll(path, bytes, mode, true);
}

Status writeFile(const std::string& path, const std::string& bytes, int mode) {
  return writeAll(path, bytes, mode, false);
}

Status replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from, errno);
  // Persist the new directory entry as well.
  auto slash = to.rfind('/');
  // The folder that holds the new entry: "x/y" gives "x", "/y" gives "/", and "y" gives ".".
  // Syncing it is best effort, since the rename has already happened.
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  return {};
}

Result<std::vector<FolderEntry>> listFolder(const std::string& dir) {
  std::vector<FolderEntry> entries;
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) {
    if (errno == ENOENT) return entries;
    return errnoError("list", dir, errno);
  }
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // only a real error leaves it set.
  errno = 0;
  while (const dirent* found = ::readdir(folder)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry{dir + "/" + std::string(name), FolderEntry::Kind::kFile};
    struct stat st {};
    // lstat reports a link as a link and never follows it. When lstat fails, the entry stays a
    // file.
    if (::lstat(entry.path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) entry.kind = FolderEntry::Kind::kLink;
      else if (S_ISDIR(st.st_mode)) entry.kind = FolderEntry::Kind::kFolder;
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  const int err = errno;
  ::closedir(folder);
  if (err != 0) return errnoError("list", dir, err);
  return entries;
}

std::optional<std::string> finalPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace tarnel::platform
