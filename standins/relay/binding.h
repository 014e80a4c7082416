// One public port bound for one engine's control link (inside the relay only).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "standins/relay/pipe.h"
#include "standins/relay/relay.h"

namespace tarnel::relay {

class Binding;

// What all bindings of one relay share; used on the relay's thread only.
struct Hub {
  asio::io_context& io;
  const Options& options;
  std::map<std::string, std::weak_ptr<Binding>> waiting{};  // token of a CONNECT -> its binding
  void log(const std::string& line) const {
    if (options.log) options.log(line);
  }
};

// Lives while its control link is open; closing the link unbinds the port and ends
// every connection or flow that came through it.
class Binding : public std::enable_shared_from_this<Binding> {
 public:
  Binding(Hub& hub, tcp::socket control, Proto proto, int port);
  virtual ~Binding() = default;

  // Binds the port and answers the BIND ("ERROR ..." and closed when it cannot).
  void start();
  // A data connection arrived for `token`; `leftover` holds bytes read after its line.
  virtual void join(const std::string& token, tcp::socket data, std::string leftover) = 0;
  void close();

 protected:
  virtual Status bind() = 0;
  // Why the public port cannot be had, in a relay's own words ("listen tcp :20001:
  // address already in use"), the same on every system.
  Error listenFailure(const boost::system::error_code& ec) const;
  virtual void acceptPublic() = 0;
  virtual void refused(const std::string& token) = 0;
  virtual void closeAll() = 0;
  // Asks the engine for a data connection for `token` (a CONNECT line).
  void requestConnection(const std::string& token);
  void forget(const std::string& token);

  Hub& hub_;
  const Proto proto_;
  const int port_;
  bool closed_ = false;

 private:
  void readControl();
  void pingLater();

  tcp::socket control_;
  asio::steady_timer ping_;
  asio::streambuf input_{kMaxLine + 1};
  WriteQueue writes_{control_, 4096};
};

std::shared_ptr<Binding> newTcpBinding(Hub& hub, tcp::socket control, int port);
std::shared_ptr<Binding> newUdpBinding(Hub& hub, tcp::socket control, int port);

// How long a public connection or flow waits for the engine's data connection.
inline constexpr std::chrono::seconds kJoinTimeout{10};

}  // namespace tarnel::relay
