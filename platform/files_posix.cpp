#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Status writeAll(const std::string& path, const std::string& bytes, int mode, bool fresh) {
  if (fresh && ::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  const int how = fresh ? O_CREAT | O_EXCL | O_NOFOLLOW : O_CREAT | O_TRUNC;
  Fd f{::open(path.c_str(), O_WRONLY | how | O_CLOEXEC, mode)};
  if (f.fd < 0) return errnoError("open", path, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("write", path, errno);
    done += static_cast<size_t>(n);
  }
  if (fresh && ::fsync(f.fd) != 0) return errnoError("sync", path, errno);
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return errnoError("close", path, errno);
  return {};
}

}  // namespace

Result<FileContent> readFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return FileContent{};
    return errnoError("open", path, errno);
  }
  FileContent content{true, {}};
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("read", path, errno);
    if (n == 0) break;
    content.bytes.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Status createDirectories(const std::string& dir, int mode) {
  if (dir.empty()) return {};
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return errnoError("mkdir", partial, errno);
    }
  }
  struct stat st {};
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
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

}  // namespace tarnel::platform
