// A bound TCP port: every connection accepted there waits for the engine's data
// connection and is then spliced to it.
#include <boost/asio/steady_timer.hpp>

#include "platform/asio_listen.h"
#include "standins/relay/binding.h"

namespace tarnel::relay {

namespace {

class TcpBinding : public Binding {
 public:
  TcpBinding(Hub& hub, tcp::socket control, int port)
      : Binding(hub, std::move(control), Proto::kTcp, port), acceptor_(hub.io) {}

  void join(const std::string& token, tcp::socket data, std::string leftover) override {
    auto it = waiting_.find(token);
    if (it == waiting_.end() || closed_) return;
    tcp::socket visitor = std::move(it->second.socket);
    waiting_.erase(it);
    // Forgotten when it ends, so a long-lived port does not collect dead connections.
    auto ended = [this, self = weak_from_this(), token] {
      if (!self.expired()) splices_.erase(token);
    };
    splices_[token] = Splice::start(std::move(visitor), std::move(data), nullptr, ended, std::move(leftover));
  }

 protected:
  Status bind() override {
    boost::system::error_code ec;
    const tcp::endpoint at(asio::ip::make_address(hub_.options.publicHost, ec), static_cast<unsigned short>(port_));
    if (ec) return Error(ec.message());
    // A port another binding (or program) holds is refused, as on a real relay.
    ec = platform::listenOn(acceptor_, at);
    if (ec) return listenFailure(ec);
    return {};
  }

  void acceptPublic() override {
    acceptor_.async_accept([this, self = shared_from_this()](const boost::system::error_code& ec, tcp::socket visitor) {
      if (closed_) return;
      if (ec == asio::error::operation_aborted) return;
      if (!ec) waitForEngine(std::move(visitor));
      acceptPublic();
    });
  }

  void refused(const std::string& token) override { waiting_.erase(token); }

  void closeAll() override {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (auto& [token, w] : waiting_) forget(token);
    waiting_.clear();  // closes the sockets and cancels the timers
    for (auto& [token, splice] : std::exchange(splices_, {})) splice->close();
  }

 private:
  struct Waiting {
    tcp::socket socket;
    std::unique_ptr<asio::steady_timer> timer;
  };

  void waitForEngine(tcp::socket visitor) {
    const std::string token = newToken();
    auto timer = std::make_unique<asio::steady_timer>(hub_.io, kJoinTimeout);
    timer->async_wait([this, self = shared_from_this(), token](const boost::system::error_code& ec) {
      if (ec || closed_) return;
      forget(token);
      waiting_.erase(token);
    });
    waiting_.emplace(token, Waiting{std::move(visitor), std::move(timer)});
    requestConnection(token);
  }

  tcp::acceptor acceptor_;
  std::map<std::string, Waiting> waiting_;
  std::map<std::string, std::shared_ptr<Splice>> splices_;  // by the token they came with
};

}  // namespace

std::shared_ptr<Binding> newTcpBinding(Hub& hub, tcp::socket control, int port) {
  return std::make_shared<TcpBinding>(hub, std::move(control), port);
}

}  // namespace tarnel::relay
