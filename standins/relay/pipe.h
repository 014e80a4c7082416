// Moving bytes over the relay link, shared by the relay and the engine stand-ins:
// a TCP splice in both directions, datagrams framed over a TCP connection, and the
// first line of a connection. Everything here runs on one thread per io_context, so
// nothing is locked; close() must be called on that thread too.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "standins/relay/wire.h"

namespace tarnel::relay {

namespace asio = boost::asio;
using asio::ip::tcp;

// kIn: from the public side towards the target; kOut: back.
enum class Direction { kIn, kOut };
// Sees every chunk before it is passed on; false ends the connection (a quota ran out).
using Meter = std::function<bool(Direction, std::size_t bytes)>;

// Copies bytes both ways until both sides have ended (an end of stream is passed on as
// a half close) or either fails; then closes both sockets and calls `onEnd` once.
class Splice : public std::enable_shared_from_this<Splice> {
 public:
  // `targetLeftover`: bytes already read from the target side, passed on first.
  static std::shared_ptr<Splice> start(tcp::socket publicSide, tcp::socket targetSide, Meter meter,
                                       std::function<void()> onEnd, std::string targetLeftover = "");
  void close();

  Splice(tcp::socket publicSide, tcp::socket targetSide, Meter meter, std::function<void()> onEnd);

 private:
  struct Half {
    tcp::socket* from;
    tcp::socket* to;
    Direction direction;
    std::vector<char> buffer;
    bool done = false;
  };
  void read(Half& half);
  void write(Half& half, std::size_t bytes);
  void finish(Half& half);

  tcp::socket public_, target_;
  Meter meter_;
  std::function<void()> onEnd_;
  Half in_, out_;
  bool closed_ = false;
};

// Writes queued texts to a socket one after another. Lives inside its owner, which
// every push passes along so that it outlives the write.
class WriteQueue {
 public:
  WriteQueue(tcp::socket& socket, std::size_t limit) : socket_(socket), limit_(limit) {}
  // False when `limit` texts wait already and this one is dropped. `onError` runs on a
  // failed write (the owner closes then).
  bool push(std::string bytes, std::shared_ptr<void> owner, std::function<void()> onError);
  // Drops what waits; a text being written stays until its write ends.
  void clear() { queue_.resize(writing_ && !queue_.empty() ? 1 : 0); }

 private:
  void next(std::shared_ptr<void> owner, std::function<void()> onError);

  tcp::socket& socket_;
  const std::size_t limit_;
  std::deque<std::string> queue_;
  bool writing_ = false;
};

// Datagrams over a TCP connection, each a 2-byte big-endian length and the payload.
class FramedLink : public std::enable_shared_from_this<FramedLink> {
 public:
  explicit FramedLink(tcp::socket socket);
  // `leftover`: bytes already read from the socket. `onEnd` runs once, after close() too.
  void start(std::function<void(std::string_view datagram)> onDatagram, std::function<void()> onEnd,
             std::string leftover = "");
  // Dropped when too much waits to be written, as a datagram may be.
  void send(std::string_view datagram);
  void close();

 private:
  void readMore();
  void deliverFrames();

  tcp::socket socket_;
  WriteQueue writes_;
  std::function<void(std::string_view)> onDatagram_;
  std::function<void()> onEnd_;
  std::string input_;
  std::vector<char> chunk_ = std::vector<char>(64 * 1024);
  bool closed_ = false;
};

// Reads one line within `timeout`; bytes after it stay in `buffer`, which must have been
// made with a max_size of kMaxLine + 1. `owner` keeps the socket and the buffer alive.
void readLine(tcp::socket& socket, asio::streambuf& buffer, std::chrono::milliseconds timeout,
              std::shared_ptr<void> owner, std::function<void(Result<Line>)> done);
// What remains in `buffer` after readLine, as text.
std::string takeRest(asio::streambuf& buffer);

}  // namespace tarnel::relay
