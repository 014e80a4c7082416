/*
 * The POSIX half of the logger's output: it opens log files through a file descriptor and writes
 * lines straight to standard error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log_output.h"

namespace tarnel::platform::logoutput {

std::FILE* openAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) ::close(fd);
  return file;
}

void writeStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    // A write interrupted by a signal is retried; a short write loops on the remaining bytes, and
    // any other failure drops the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace tarnel::platform::logoutput
