// A listening TCP socket opened the same way by every server of ours.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace tarnel::platform {

// Opens, binds and listens. No other program may bind the same port beside us (or take
// it over) and so receive our callers' connections: on Windows that takes exclusive
// use, since SO_REUSEADDR there would let a second socket bind the port; on POSIX,
// SO_REUSEADDR only allows a quick restart.
inline boost::system::error_code listenOn(boost::asio::ip::tcp::acceptor& acceptor,
                                          const boost::asio::ip::tcp::endpoint& at) {
  boost::system::error_code ec;
  acceptor.open(at.protocol(), ec);
#ifdef _WIN32
  if (!ec) {
    acceptor.set_option(boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
  }
#else
  if (!ec) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  return ec;
}

}  // namespace tarnel::platform
