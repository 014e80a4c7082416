// Asio does the portable work (name resolution, non-blocking connect, timer), so this
// one file serves Windows and POSIX alike.
#include "platform/net.h"

#include "platform/asio_text.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tarnel::platform {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

bool splitHostPort(const std::string& address, std::string& host, std::string& port) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !port.empty();
}

}  // namespace

Status tcpProbe(const std::string& address, std::chrono::milliseconds timeout) {
  auto fail = [&](const std::string& why) { return Error("dial tcp " + address + ": " + why); };
  std::string host, port;
  if (!splitHostPort(address, host, port)) return fail("missing port in address");

  asio::io_context io;
  tcp::resolver resolver(io);
  tcp::socket socket(io);
  asio::steady_timer timer(io, timeout);
  boost::system::error_code result = asio::error::would_block;
  bool timedOut = false;

  timer.async_wait([&](const boost::system::error_code& ec) {
    if (ec) return;
    timedOut = true;
    resolver.cancel();
    socket.close();
  });
  resolver.async_resolve(host, port, [&](const boost::system::error_code& ec, tcp::resolver::results_type found) {
    if (ec) {
      result = ec;
      timer.cancel();
      return;
    }
    asio::async_connect(socket, found, [&](const boost::system::error_code& connectEc, const tcp::endpoint&) {
      result = connectEc;
      timer.cancel();
    });
  });
  io.run();

  if (timedOut) return fail("i/o timeout");
  if (result) return fail(asioErrorText(result));
  boost::system::error_code ignored;
  socket.close(ignored);
  return {};
}

}  // namespace tarnel::platform
