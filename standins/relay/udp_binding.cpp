// A bound UDP port: datagrams from one sender address make one flow, which gets its own
// data connection from the engine; answers coming back on it go to that sender.
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>

#include "standins/relay/binding.h"

namespace tarnel::relay {

namespace {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// A flow without a datagram either way for this long ends, as NAT mappings do.
constexpr std::chrono::seconds kIdle{60};
// Datagrams kept while a flow waits for its data connection.
constexpr std::size_t kMaxEarly = 64;

// Each flow is kept in two maps: flows_ by sender endpoint, and byToken_ from its token back to
// that endpoint. endFlow removes the flow from both, and every lookup by token goes through
// byToken_.
class UdpBinding : public Binding {
 public:
  UdpBinding(Hub& hub, tcp::socket control, int port)
      : Binding(hub, std::move(control), Proto::kUdp, port), socket_(hub.io), sweep_(hub.io) {}

  void join(const std::string& token, tcp::socket data, std::string leftover) override {
    auto at = byToken_.find(token);
    if (at == byToken_.end() || closed_) return;
    Flow& flow = flows_.at(at->second);
    // Copied so the callbacks still hold the address after byToken_ drops its entry.
    const udp::endpoint sender = at->second;
    flow.link = std::make_shared<FramedLink>(std::move(data));
    // Destroying the timer cancels its wait; the handler then sees an error and leaves the flow
    // alone.
    flow.joinTimer.reset();
    flow.link->start(
        [this, sender](std::string_view datagram) {
          if (auto f = flows_.find(sender); f != flows_.end()) f->second.lastActive = Clock::now();
          boost::system::error_code dropped;  // a full socket buffer drops it, as a network would
          // The socket is non-blocking, so a full send buffer makes this call fail instead of
          // stalling the thread.
          socket_.send_to(asio::buffer(datagram.data(), datagram.size()), sender, 0, dropped);
        },
        [this, self = weak_from_this(), token] {
          // When endFlow itself closed the link, the token is already gone from byToken_, so this
          // call returns at once.
          if (!self.expired()) endFlow(token);
        },
        std::move(leftover));
    // Datagrams kept while waiting for the engine go out first, in the order they arrived.
    for (const std::string& datagram : flow.early) flow.link->send(datagram);
    flow.early.clear();
  }

 protected:
  Status bind() override {
    boost::system::error_code ec;
    const udp::endpoint at(asio::ip::make_address(hub_.options.publicHost, ec), static_cast<unsigned short>(port_));
    if (ec) return Error(ec.message());
    socket_.open(at.protocol(), ec);
    if (!ec) socket_.bind(at, ec);
    if (!ec) socket_.non_blocking(true, ec);
    if (ec) return listenFailure(ec);
    // The idle sweep starts only once the port is bound.
    sweepIdle();
    return {};
  }

  void acceptPublic() override {
    // A single buffer_ and sender_ serve every receive; arrived copies anything it keeps before
    // the next receive is posted.
    socket_.async_receive_from(asio::buffer(buffer_), sender_,
                               [this, self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                                 // Any other receive error is skipped, and receiving goes on.
                                 if (closed_ || ec == asio::error::operation_aborted) return;
                                 if (!ec) arrived(std::string_view(buffer_.data(), n));
                                 acceptPublic();
                               });
  }

  void refused(const std::string& token) override { endFlow(token); }

  void closeAll() override {
    boost::system::error_code ignored;
    socket_.close(ignored);
    sweep_.cancel();
    // flows_ is emptied before the links close, so an endFlow reached from a link's end callback
    // finds no flow to erase.
    for (auto& [sender, flow] : std::exchange(flows_, {})) {
      forget(flow.token);
      if (flow.link) flow.link->close();
    }
    byToken_.clear();
  }

 private:
  struct Flow {
    std::string token;
    std::shared_ptr<FramedLink> link{};  // null while the engine has not joined
    std::deque<std::string> early{};
    std::unique_ptr<asio::steady_timer> joinTimer{};
    Clock::time_point lastActive = Clock::now();
  };

  void arrived(std::string_view datagram) {
    auto it = flows_.find(sender_);
    if (it == flows_.end()) {
      const std::string token = newToken();
      Flow flow{token};
      flow.joinTimer = std::make_unique<asio::steady_timer>(hub_.io, kJoinTimeout);
      flow.joinTimer->async_wait([this, self = shared_from_this(), token](const boost::system::error_code& ec) {
        if (!ec && !closed_) endFlow(token);
      });
      it = flows_.emplace(sender_, std::move(flow)).first;
      byToken_[token] = sender_;
      requestConnection(token);
      // requestConnection may have refused the flow or closed the binding; if so, this first
      // datagram is dropped.
      if (closed_ || !flows_.contains(sender_)) return;
    }
    Flow& flow = it->second;
    flow.lastActive = Clock::now();
    if (flow.link) {
      flow.link->send(datagram);
    } else if (flow.early.size() < kMaxEarly) {
      flow.early.emplace_back(datagram);
    }
  }

  void endFlow(const std::string& token) {
    auto at = byToken_.find(token);
    if (at == byToken_.end()) return;
    auto flow = flows_.find(at->second);
    byToken_.erase(at);
    forget(token);
    if (flow == flows_.end()) return;
    // The link is taken out and the flow erased before close(), so when the link's end callback
    // reaches endFlow again it finds no token.
    auto link = std::move(flow->second.link);
    flows_.erase(flow);
    if (link) link->close();
  }

  void sweepIdle() {
    // The sweep runs every 15 seconds, so a flow ends between 60 and 75 seconds after its last
    // datagram in either direction.
    sweep_.expires_after(kIdle / 4);
    // A weak self means the pending sweep does not keep the binding alive; closeAll cancels it.
    sweep_.async_wait([this, self = weak_from_this()](const boost::system::error_code& ec) {
      if (ec || self.expired() || closed_) return;
      // Tokens are gathered first because endFlow erases from flows_, which would invalidate this
      // loop.
      std::vector<std::string> idle;
      for (const auto& [sender, flow] : flows_) {
        if (Clock::now() - flow.lastActive > kIdle) idle.push_back(flow.token);
      }
      for (const std::string& token : idle) endFlow(token);
      sweepIdle();
    });
  }

  udp::socket socket_;
  asio::steady_timer sweep_;
  std::array<char, kMaxDatagram> buffer_;
  udp::endpoint sender_;
  std::map<udp::endpoint, Flow> flows_;
  std::map<std::string, udp::endpoint> byToken_;
};

}  // namespace

std::shared_ptr<Binding> newUdpBinding(Hub& hub, tcp::socket control, int port) {
  return std::make_shared<UdpBinding>(hub, std::move(control), port);
}

}  // namespace tarnel::relay
