// A blocking HTTP/1.1 client over a raw socket, for tests that must send malformed
// input, hold many connections at once or hang up mid-request.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <string>

namespace tarnel::testsupport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// One blocking client connection.
class RawConnection {
 public:
  explicit RawConnection(const std::string& address) {
    const auto colon = address.rfind(':');
    tcp::endpoint ep(asio::ip::make_address(address.substr(0, colon)),
                     static_cast<unsigned short>(std::stoi(address.substr(colon + 1))));
    socket_.connect(ep);
  }

  void write(const std::string& text) { asio::write(socket_, asio::buffer(text)); }

  // Reads one answer with a Content-Length body (only its head when `headOnly`).
  RawAnswer read(bool headOnly = false) {
    const std::size_t headEnd = asio::read_until(socket_, asio::dynamic_buffer(pending_), "\r\n\r\n");
    RawAnswer answer;
    answer.head = pending_.substr(0, headEnd);
    pending_.erase(0, headEnd);
    answer.status = std::stoi(answer.head.substr(9, 3));
    std::size_t length = 0;
    if (headOnly) return answer;
    if (auto at = lower(answer.head).find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(answer.head.substr(at + 17));
    }
    if (pending_.size() < length) {
      asio::read(socket_, asio::dynamic_buffer(pending_), asio::transfer_exactly(length - pending_.size()));
    }
    answer.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return answer;
  }

  // Whether some of an answer has come, so that read() does not wait for it.
  bool answered() { return !pending_.empty() || socket_.available() > 0; }

  // Reads until the server closes the connection; the number of bytes that came.
  std::size_t drain() {
    std::size_t received = pending_.size();
    pending_.clear();
    char chunk[65536];
    boost::system::error_code ec;
    while (!ec) received += socket_.read_some(asio::buffer(chunk), ec);
    return received;
  }

  // Everything the server sends until it closes the connection.
  std::string readToEnd() {
    std::string received = std::move(pending_);
    pending_.clear();
    boost::system::error_code ec;
    asio::read(socket_, asio::dynamic_buffer(received), ec);
    return received;
  }

  // True when the server has closed the connection (reads end of stream or an error).
  bool closedByPeer() {
    char c;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&c, 1), ec);
    return static_cast<bool>(ec);
  }

 private:
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  asio::io_context ioc_;
  tcp::socket socket_{ioc_};
  std::string pending_;
};

}  // namespace tarnel::testsupport
