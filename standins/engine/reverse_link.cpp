#include "standins/engine/reverse_link.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include "base/strings.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using relay::Direction;
using relay::Line;

constexpr std::chrono::seconds kHandshakeTimeout{10};
constexpr std::chrono::milliseconds kFirstRedial{200};
constexpr std::chrono::milliseconds kLongestRedial{3000};

std::pair<std::string, std::string> splitHostPort(const std::string& address) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return {address, ""};
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  return {host.empty() ? "127.0.0.1" : host, address.substr(colon + 1)};
}

// Counts into every quota, or refuses the chunk when any of them has run out.
relay::Meter meterOf(std::vector<std::shared_ptr<QuotaMeter>> meters) {
  return [meters = std::move(meters)](Direction direction, std::size_t bytes) {
    for (const auto& m : meters) {
      if (m->exhausted()) return false;
    }
    for (const auto& m : meters) m->count(direction == Direction::kIn, bytes);
    return true;
  };
}

// One datagram flow at the target's end: a UDP socket towards the target, the data
// connection towards the relay.
struct UdpFlow : std::enable_shared_from_this<UdpFlow> {
  UdpFlow(asio::io_context& io, relay::Meter m) : socket(io), meter(std::move(m)) {}

  void receive() {
    socket.async_receive(asio::buffer(buffer), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                           std::size_t n) {
      if (ec == asio::error::operation_aborted || !self->socket.is_open()) return;
      // A refused datagram (nothing listens at the target yet) is no reason to end the flow.
      if (!ec) {
        if (!self->meter(Direction::kOut, n)) return self->link->close();
        self->link->send(std::string_view(self->buffer.data(), n));
      }
      self->receive();
    });
  }

  void close() {
    boost::system::error_code ignored;
    socket.close(ignored);
    if (link) link->close();
  }

  udp::socket socket;
  relay::Meter meter;
  std::shared_ptr<relay::FramedLink> link;
  std::array<char, relay::kMaxDatagram> buffer;
};

}  // namespace

ReverseLink::ReverseLink(Forwarding& forwarding, ServiceSpec spec, std::string relayAddr)
    : forwarding_(forwarding),
      spec_(std::move(spec)),
      relayAddr_(std::move(relayAddr)),
      resolver_(forwarding.io()),
      control_(forwarding.io()),
      redial_(forwarding.io()) {
  proto_ = spec_.listener.type == "rudp" ? relay::Proto::kUdp : relay::Proto::kTcp;
  publicPort_ = std::atoi(splitHostPort(spec_.addr).second.c_str());
  targetAddr_ = spec_.forwarder.nodes.empty() ? "" : spec_.forwarder.nodes.front().addr;
}

void ReverseLink::say(const std::string& text) const {
  forwarding_.log(strprintf(texts::kLogForward, quotedName(spec_.name).c_str(), text.c_str()));
}

void ReverseLink::start() {
  dial();
}

void ReverseLink::dial() {
  if (stopped_) return;
  auto [host, port] = splitHostPort(relayAddr_);
  resolver_.async_resolve(host, port, [this, self = shared_from_this()](const boost::system::error_code& ec,
                                                                        tcp::resolver::results_type found) {
    if (stopped_) return;
    if (ec) return redialLater(ec.message());
    relayAt_ = found;
    asio::async_connect(control_, relayAt_, [this, self](const boost::system::error_code& ec, const tcp::endpoint&) {
      if (stopped_) return;
      if (ec) return redialLater(ec.message());
      Line bind{Line::Kind::kBind, proto_, publicPort_};
      writes_.push(relay::formatLine(bind), self, [this] { redialLater("write failed"); });
      awaitBound();
    });
  });
}

void ReverseLink::awaitBound() {
  relay::readLine(control_, input_, kHandshakeTimeout, shared_from_this(), [this](Result<Line> line) {
    if (stopped_) return;
    if (!line) return redialLater(line.error().text());
    if (line->kind == Line::Kind::kError) return redialLater("relay refused: " + line->text);
    if (line->kind != Line::Kind::kOk) return redialLater("relay answered something else than OK");
    backoff_ = std::chrono::milliseconds(0);
    lastProblem_.clear();
    say(strprintf(texts::kBound, relay::protoName(proto_), publicPort_, relayAddr_.c_str()));
    awaitConnects();
  });
}

void ReverseLink::awaitConnects() {
  // The control link stays open as long as the port is bound; a day without news is fine.
  relay::readLine(control_, input_, std::chrono::hours(24), shared_from_this(), [this](Result<Line> line) {
    if (stopped_) return;
    if (!line) return redialLater(line.error().text());
    if (line->kind == Line::Kind::kPing) {
      writes_.push(relay::formatLine(Line{Line::Kind::kPong}), shared_from_this(), [this] { redialLater("write failed"); });
      return awaitConnects();
    }
    if (line->kind != Line::Kind::kConnect) return redialLater("unexpected line from the relay");
    openFlow(line->text);
    awaitConnects();
  });
}

// The relay went away or refused: the port is not held, so try again a little later.
void ReverseLink::redialLater(const std::string& why) {
  if (stopped_) return;
  boost::system::error_code ignored;
  control_.close(ignored);
  writes_.clear();
  input_.consume(input_.size());
  if (why != lastProblem_) say(strprintf(texts::kRelayProblem, relayAddr_.c_str(), why.c_str()));
  lastProblem_ = why;
  backoff_ = std::min(kLongestRedial, backoff_ == std::chrono::milliseconds(0) ? kFirstRedial : backoff_ * 2);
  redial_.expires_after(backoff_);
  redial_.async_wait([this, self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) dial();
  });
}

void ReverseLink::refuse(const std::string& token) {
  Line refusal{Line::Kind::kRefuse};
  refusal.text = token;
  writes_.push(relay::formatLine(refusal), shared_from_this(), [] {});
}

void ReverseLink::openFlow(const std::string& token) {
  auto meters = forwarding_.quotas().meters(spec_.quotas);
  for (const auto& m : meters) {
    if (!m->exhausted()) continue;
    if (!std::exchange(warnedQuota_, true)) say(strprintf(texts::kQuotaRunOut, quotedName(m->spec().name).c_str()));
    return refuse(token);
  }
  warnedQuota_ = false;
  auto data = std::make_shared<tcp::socket>(forwarding_.io());
  asio::async_connect(*data, relayAt_, [this, self = shared_from_this(), data, token, meters](
                                           const boost::system::error_code& ec, const tcp::endpoint&) {
    if (stopped_ || ec) return;
    Line accept{Line::Kind::kAccept};
    accept.text = token;
    auto line = std::make_shared<std::string>(relay::formatLine(accept));
    asio::async_write(*data, asio::buffer(*line), [this, self, data, line, meters](const boost::system::error_code& ec,
                                                                                  std::size_t) {
      if (stopped_ || ec) return;
      if (proto_ == relay::Proto::kUdp) {
        carryUdp(data, meterOf(meters));
      } else {
        carryTcp(data, meterOf(meters));
      }
    });
  });
}

void ReverseLink::carryTcp(std::shared_ptr<tcp::socket> data, relay::Meter meter) {
  auto target = std::make_shared<tcp::socket>(forwarding_.io());
  auto resolver = std::make_shared<tcp::resolver>(forwarding_.io());
  auto [host, port] = splitHostPort(targetAddr_);
  resolver->async_resolve(host, port, [this, self = shared_from_this(), data, target, resolver, meter](
                                          const boost::system::error_code& ec, tcp::resolver::results_type found) {
    if (stopped_ || ec) return;  // dropping `data` closes the visitor's connection
    asio::async_connect(*target, found, [this, self, data, target, meter](const boost::system::error_code& ec,
                                                                           const tcp::endpoint&) {
      if (stopped_ || ec) return;
      auto forget = std::make_shared<std::function<void()>>();
      auto splice = relay::Splice::start(std::move(*data), std::move(*target), meter, [forget] {
        if (*forget) (*forget)();
      });
      *forget = keep([weak = std::weak_ptr<relay::Splice>(splice)] {
        if (auto s = weak.lock()) s->close();
      });
    });
  });
}

void ReverseLink::carryUdp(std::shared_ptr<tcp::socket> data, relay::Meter meter) {
  auto resolver = std::make_shared<udp::resolver>(forwarding_.io());
  auto [host, port] = splitHostPort(targetAddr_);
  resolver->async_resolve(host, port, [this, self = shared_from_this(), data, resolver, meter](
                                          const boost::system::error_code& ec, udp::resolver::results_type found) {
    if (stopped_ || ec || found.empty()) return;
    auto flow = std::make_shared<UdpFlow>(forwarding_.io(), meter);
    boost::system::error_code failed;
    flow->socket.connect(found.begin()->endpoint(), failed);
    if (failed) return;
    flow->link = std::make_shared<relay::FramedLink>(std::move(*data));
    auto forget = keep([weak = std::weak_ptr<UdpFlow>(flow)] {
      if (auto f = weak.lock()) f->close();
    });
    std::weak_ptr<UdpFlow> weak = flow;
    flow->link->start(
        [weak](std::string_view datagram) {
          auto f = weak.lock();
          if (!f) return;
          if (!f->meter(Direction::kIn, datagram.size())) return f->link->close();
          boost::system::error_code dropped;  // a full socket buffer drops it, as a network would
          f->socket.send(asio::buffer(datagram.data(), datagram.size()), 0, dropped);
        },
        // The link keeps the flow until it ends; then the UDP socket goes with it.
        [flow, forget]() mutable {
          boost::system::error_code ignored;
          flow->socket.close(ignored);
          flow.reset();
          forget();
        });
    flow->receive();
  });
}

std::function<void()> ReverseLink::keep(std::function<void()> closer) {
  const std::uint64_t id = nextFlow_++;
  flows_.emplace(id, std::move(closer));
  return [this, weak = weak_from_this(), id] {
    if (!weak.expired()) flows_.erase(id);
  };
}

void ReverseLink::stop() {
  if (stopped_) return;
  stopped_ = true;
  boost::system::error_code ignored;
  resolver_.cancel();
  redial_.cancel();
  control_.close(ignored);
  writes_.clear();
  for (auto& [id, close] : std::exchange(flows_, {})) close();
}

}  // namespace tarnel::engine
