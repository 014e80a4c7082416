// Sending from an in-memory file over a socket pair: whole, in pieces when the socket
// is full, and to a caller gone away.
#include "platform/memory_file.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::platform {
namespace {

struct SocketPair {
  SocketPair() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  }
  ~SocketPair() {
    for (int end : ends) if (end >= 0) ::close(end);
  }
  void closeReader() {
    ::close(ends[1]);
    ends[1] = -1;
  }
  // What waits to be read at the other end.
  std::string readAll() {
    std::string got;
    char chunk[65536];
    for (ssize_t n; (n = ::read(ends[1], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    return got;
  }
  int ends[2] = {-1, -1};
};

TEST(MemoryFile, SendsTheHeadAndTheBytesInPiecesAsTheSocketTakesThem) {
  std::string bytes(3u << 20, '\0');  // more than the socket holds at once
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  auto file = MemoryFile::create(bytes);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), bytes.size());
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  SocketPair pair;
  std::string got;
  std::size_t done = 0;
  int calls = 0;
  while (done < head.size() + bytes.size()) {
    auto sent = file->sendWithHead(static_cast<std::uintptr_t>(pair.ends[0]), head, done);
    ASSERT_TRUE(sent) << sent.error().text();
    ++calls;
    done += *sent;
    got += pair.readAll();
  }
  got += pair.readAll();
  EXPECT_GT(calls, 1);  // the socket was full before the end
  EXPECT_EQ(got, head + bytes);
}

TEST(MemoryFile, ACallerGoneAwayIsAnErrorNotASignal) {
  auto file = MemoryFile::create(std::string(64 * 1024, 'x'));
  ASSERT_NE(file, nullptr);
  SocketPair pair;
  pair.closeReader();
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  for (std::size_t done : {std::size_t{0}, head.size()}) {  // from the head, and from the file
    auto sent = file->sendWithHead(static_cast<std::uintptr_t>(pair.ends[0]), head, done);
    EXPECT_FALSE(sent) << done;
  }
}

}  // namespace
}  // namespace tarnel::platform
