#include "platform/memory_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::platform {

namespace {
// sendfile has no MSG_NOSIGNAL: a caller gone away would end the process with SIGPIPE.
// The signal stays blocked in the sending thread, so the send fails with EPIPE instead;
// blocking it once costs nothing per send.
void blockBrokenPipeSignal() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  blocked = pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
}
}  // namespace

std::unique_ptr<MemoryFile> MemoryFile::create(std::string_view bytes) {
  const int fd = memfd_create("tarnel-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    written += static_cast<std::size_t>(n);
  }
  // Pages in flight to a socket are the file's own: sealed, they can never change.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<MemoryFile>(new MemoryFile(fd, bytes.size()));
}

MemoryFile::~MemoryFile() { ::close(fd_); }

Result<std::size_t> MemoryFile::sendWithHead(std::uintptr_t socket, std::string_view head, std::size_t done) const {
  blockBrokenPipeSignal();
  const int s = static_cast<int>(socket);
  std::size_t sent = 0;
  while (done + sent < head.size()) {
    // MSG_MORE: the head waits for the body instead of leaving as a packet of its own.
    const ssize_t n = ::send(s, head.data() + done + sent, head.size() - done - sent, MSG_MORE | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return sent;
    if (n < 0) return Error(std::string("send: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(n);
  }
  while (done + sent < head.size() + size_) {
    off_t offset = static_cast<off_t>(done + sent - head.size());
    const ssize_t n = ::sendfile(s, fd_, &offset, size_ - static_cast<std::size_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return sent;
    if (n < 0) return Error(std::string("sendfile: ") + std::strerror(errno));
    if (n == 0) return Error("sendfile: the file ended early");
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

}  // namespace tarnel::platform
