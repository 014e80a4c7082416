// Bytes held in an anonymous in-memory file, so that a socket can send them straight
// from the kernel's pages (sendfile) instead of copying them in from our memory on
// every send. Worth it for a large answer sent many times over, as a web server sends
// a file. Where the system has no such file, create() returns nothing and the caller
// sends the bytes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace tarnel::platform {

class MemoryFile {
 public:
  // A sealed copy of `bytes`, or nullptr where unsupported or when the system refuses.
  static std::unique_ptr<MemoryFile> create(std::string_view bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::size_t size() const { return size_; }

  // Sends `head` and then the file's bytes to the non-blocking stream socket `socket`,
  // going on after the first `done` bytes of the two, as far as the socket takes them
  // without waiting. Returns the bytes sent by this call (0: the socket is full); an
  // error ends the answer, also a caller gone away (never a SIGPIPE). The head goes out
  // with the first of the file's bytes.
  Result<std::size_t> sendWithHead(std::uintptr_t socket, std::string_view head, std::size_t done) const;

 private:
  MemoryFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::size_t size_;
};

}  // namespace tarnel::platform
