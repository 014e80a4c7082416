/*
 * Holds one service's public port on a relay and carries each connection the relay announces to
 * the forwarder's first node. attempt resolves and dials the relay and sends BIND, awaitBound
 * waits for OK, and awaitConnects then answers PING with PONG and turns each CONNECT into
 * openFlow, which dials a separate data connection, writes ACCEPT with the token and hands that
 * socket to carryTcp or carryUdp. Any control-link failure goes through fail, which closes the
 * link, marks the status failed and schedules the next attempt. Running flows register a closer
 * through keep so that stop can end them all.
 */
#include "standins/engine/reverse_link.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include <array>

#include "base/strings.h"
#include "standins/engine/log_line.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using relay::Direction;
using relay::Line;

// How long the relay has to answer BIND before the attempt fails.
constexpr std::chrono::seconds kHandshakeTimeout{10};
// The retry pause starts here and doubles up to kLongestPause: 1000, 2000, 4000, 5000, 5000 ms.
constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr std::chrono::milliseconds kLongestPause{5000};

std::pair<std::string, std::string> splitHostPort(const std::string& address) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return {address, ""};
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  return {host.empty() ? "127.0.0.1" : host, address.substr(colon + 1)};
}

// An OS error as Go words it on Linux: "connection refused", no capital, no full stop
// (the same words on every system, so logs and tests need not know which).
std::string goWording(const boost::system::error_code& ec) {
  if (ec == asio::error::connection_refused) return "connection refused";
  std::string text = ec.message();
  // Trailing full stops, line ends and blanks are stripped from the message, whatever their order.
  while (!text.empty() &&
         (text.back() == '.' || text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  // Only the first letter is lowered, so a message that starts with an acronym loses its capital
  // too.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

// One connection or datagram flow, from the relay's CONNECT until the last part that
// carries it lets go: counted in the service's statistics, logged as it ends.
struct ReverseLink::Flow {
  // Each Flow counts one opened connection in the statistics at once. Its sid is the first 20
  // characters of a fresh token and appears in every log line of this flow.
  Flow(std::weak_ptr<ReverseLink> owner, std::shared_ptr<ServiceStatus> stats,
       std::vector<std::shared_ptr<QuotaMeter>> m)
      : link(std::move(owner)),
        status(std::move(stats)),
        meters(std::move(m)),
        sid(relay::newToken().substr(0, 20)) {
    status->connectionOpened();
  }
  // The closed count always happens, but the end log needs the owner still alive and not stopped.
  // Holding the owner weakly keeps a long flow from keeping the link alive.
  ~Flow() {
    status->connectionClosed(failed);
    auto owner = link.lock();
    if (!owner || owner->stopped_) return;  // nothing is logged once the service stopped
    const auto took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    owner->sayFlow("info", *this,
                   strprintf(texts::kLogConnEnd, owner->relayAddr_.c_str(), owner->spec_.addr.c_str()),
                   {{"duration", took.count()}, {"inputBytes", in}, {"outputBytes", out}});
  }

  // Counts into every quota and the statistics, or refuses the chunk when a quota has run out.
  relay::Meter meter(std::shared_ptr<Flow> self) {
    // The lambda holds the flow strongly, so the flow, and with it its end log, lives as long as
    // whatever carries the meter.
    return [self = std::move(self)](Direction direction, std::size_t bytes) {
      // All quotas are checked before any is counted, so a chunk is counted in every quota or in
      // none, and a refused chunk counts nowhere.
      for (const auto& m : self->meters) {
        if (m->exhausted()) return false;
      }
      const bool inbound = direction == Direction::kIn;
      for (const auto& m : self->meters) m->count(inbound, bytes);
      (inbound ? self->in : self->out) += static_cast<std::int64_t>(bytes);
      self->status->countBytes(inbound, bytes);
      return true;
    };
  }

  std::weak_ptr<ReverseLink> link;
  std::shared_ptr<ServiceStatus> status;
  std::vector<std::shared_ptr<QuotaMeter>> meters;
  std::string sid;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::int64_t in = 0, out = 0;  // touched on the forwarding thread only
  bool failed = false;
};

namespace {

// One datagram flow at the target's end: a UDP socket towards the target, the data
// connection towards the relay.
struct UdpFlow : std::enable_shared_from_this<UdpFlow> {
  // The meter counts target-bound datagrams as kIn and relay-bound ones as kOut.
  UdpFlow(asio::io_context& io, relay::Meter m) : socket(io), meter(std::move(m)) {}

  void receive() {
    socket.async_receive(asio::buffer(buffer),
                         [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                           // Only cancellation or a closed socket ends the loop; other receive
                           // errors fall through and re-arm it.
                           if (ec == asio::error::operation_aborted || !self->socket.is_open()) return;
                           // A refused datagram (nothing listens at the target yet) is no reason to end the
                           // flow.
                           if (!ec) {
                             // Closing the framed link makes its end handler in carryUdp close the
                             // socket, so the loop is not re-armed.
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
  // Set by carryUdp after construction; close checks it because it may still be empty.
  std::shared_ptr<relay::FramedLink> link;
  std::array<char, relay::kMaxDatagram> buffer;
};

}  // namespace

ReverseLink::ReverseLink(Forwarding& forwarding, ServiceSpec spec, RelayLookup relayOf,
                         std::shared_ptr<ServiceStatus> status)
    : forwarding_(forwarding),
      spec_(std::move(spec)),
      relayOf_(std::move(relayOf)),
      status_(std::move(status)),
      resolver_(forwarding.io()),
      control_(forwarding.io()),
      retry_(forwarding.io()) {
  // Only the listener type "rudp" selects datagrams; every other type is carried as TCP.
  proto_ = spec_.listener.type == "rudp" ? relay::Proto::kUdp : relay::Proto::kTcp;
  // atoi gives 0 for a missing or non-numeric port, and that 0 is what BIND would carry.
  publicPort_ = std::atoi(splitHostPort(spec_.addr).second.c_str());
  portAlone_ = spec_.addr.starts_with(':');
  // Only the first forwarder node is used as the target; with no nodes the target is empty.
  targetAddr_ = spec_.forwarder.nodes.empty() ? "" : spec_.forwarder.nodes.front().addr;
}

void ReverseLink::say(const char* level, const std::string& msg) const {
  forwarding_.log(logLine(level, "service", msg, {{"service", spec_.name}}));
}

void ReverseLink::sayFlow(const char* level, const Flow& flow, const std::string& msg,
                          jsonx::Json fields) const {
  fields["service"] = spec_.name;
  fields["sid"] = flow.sid;
  fields["remote"] = relayAddr_;
  fields["local"] = spec_.addr;
  forwarding_.log(logLine(level, "handler", msg, std::move(fields)));
}

void ReverseLink::start() {
  attempt();
}

void ReverseLink::attempt() {
  if (stopped_) return;
  // An empty result means the chain name is unknown, which fails this attempt and is retried like
  // any other failure.
  const auto relay = relayOf_(spec_.listener.chain);
  if (!relay) return fail(texts::kLogBindFailed, strprintf(texts::kNoChain, spec_.listener.chain.c_str()));
  relayAddr_ = *relay;
  auto [host, port] = splitHostPort(relayAddr_);
  resolver_.async_resolve(
      host, port,
      [this, self = shared_from_this(), host](const boost::system::error_code& ec,
                                              tcp::resolver::results_type found) {
        if (stopped_) return;
        if (ec) {
          return fail(texts::kLogBindFailed, strprintf(texts::kLookupFailed, relayAddr_.c_str(), host.c_str(),
                                                       goWording(ec).c_str()));
        }
        // Kept so that every data connection for this bind dials the same resolved endpoints
        // without resolving again.
        relayAt_ = found;
        asio::async_connect(
            control_, relayAt_, [this, self](const boost::system::error_code& ec, const tcp::endpoint&) {
              if (stopped_) return;
              if (ec)
                return fail(texts::kLogBindFailed,
                            strprintf(texts::kDialFailed, relayAddr_.c_str(), goWording(ec).c_str()));
              // The engine joins "0.0.0.0" and the addr into the address the relay is to
              // listen on; with a port alone that is "0.0.0.0::PORT", which no relay takes. Our
              // relay's wire carries the port only, so its refusal is played here.
              if (portAlone_)
                return fail(texts::kLogBindFailed, strprintf(texts::kPortAloneRefused, spec_.addr.c_str()));
              Line bind{Line::Kind::kBind, proto_, publicPort_};
              // The read for OK starts without waiting for this write; a failed write fails the
              // attempt through the same guarded fail.
              writes_.push(relay::formatLine(bind), self,
                           [this] { fail(texts::kLogBindFailed, texts::kRelayClosed); });
              awaitBound();
            });
      });
}

void ReverseLink::awaitBound() {
  // input_ is shared with awaitConnects, so bytes that arrive just after OK stay buffered for the
  // next read.
  relay::readLine(control_, input_, kHandshakeTimeout, shared_from_this(), [this](Result<Line> line) {
    if (stopped_) return;
    if (!line) return fail(texts::kLogBindFailed, line.error().text());
    if (line->kind == Line::Kind::kError) return fail(texts::kLogBindFailed, line->text);
    if (line->kind != Line::Kind::kOk) return fail(texts::kLogBindFailed, texts::kRelayAnsweredOther);
    // The pause is reset only after a successful bind, so a link that drops later waits 1000 ms
    // again, not the old doubled value.
    pause_ = std::chrono::milliseconds(0);
    say("info", strprintf(texts::kLogBound, relay::protoName(proto_), publicPort_, relayAddr_.c_str()));
    awaitConnects();
  });
}

void ReverseLink::awaitConnects() {
  // The control link stays open as long as the port is bound; a day without news is fine.
  relay::readLine(control_, input_, std::chrono::hours(24), shared_from_this(), [this](Result<Line> line) {
    if (stopped_) return;
    if (!line) return fail(texts::kLogLinkLost, texts::kRelayClosed);
    if (line->kind == Line::Kind::kPing) {
      writes_.push(relay::formatLine(Line{Line::Kind::kPong}), shared_from_this(),
                   [this] { fail(texts::kLogLinkLost, texts::kRelayClosed); });
      // Each PING is answered and the next line read in turn; the loop only runs while lines keep
      // arriving.
      return awaitConnects();
    }
    if (line->kind != Line::Kind::kConnect) return fail(texts::kLogLinkLost, texts::kRelayAnsweredOther);
    // openFlow only starts asynchronous work, so the next CONNECT is read straight away and flows
    // open side by side.
    openFlow(line->text);
    awaitConnects();
  });
}

void ReverseLink::fail(const char* format, const std::string& why) {
  // A write and a read of the same link may both fail; the attempt fails once.
  if (stopped_ || std::exchange(failing_, true)) return;
  boost::system::error_code ignored;
  control_.close(ignored);
  writes_.clear();
  // Leftover bytes are dropped so the next attempt does not read a stale line from the old link.
  input_.consume(input_.size());
  status_->failed();
  say("error", strprintf(format, spec_.addr.c_str(), why.c_str()));
  // From 0 the pause becomes 1000 ms; after 4000 ms it is doubled to 8000 and capped at 5000.
  pause_ = std::min(kLongestPause, pause_ == std::chrono::milliseconds(0) ? kFirstPause : pause_ * 2);
  retry_.expires_after(pause_);
  retry_.async_wait([this, self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    failing_ = false;
    // The status reads "ready" while the next bind is tried, as the header describes.
    status_->ready();
    attempt();
  });
}

void ReverseLink::refuse(const std::string& token) {
  Line refusal{Line::Kind::kRefuse};
  refusal.text = token;
  // The empty failure handler means a failed refusal does not fail the attempt itself; the next
  // read notices a dead link.
  writes_.push(relay::formatLine(refusal), shared_from_this(), [] {});
}

void ReverseLink::openFlow(const std::string& token) {
  auto meters = forwarding_.quotas().meters(spec_.quotas);
  auto flow = std::make_shared<Flow>(weak_from_this(), status_, meters);
  // The start is logged even when a quota refuses the flow; dropping the flow on return then logs
  // its end as failed.
  sayFlow("info", *flow, strprintf(texts::kLogConnStart, relayAddr_.c_str(), spec_.addr.c_str()));
  for (const auto& m : meters) {
    if (!m->exhausted()) continue;
    // One warning per run of refusals: warnedQuota_ is cleared again as soon as a flow passes the
    // quota check.
    if (!std::exchange(warnedQuota_, true))
      say("warn", strprintf(texts::kLogQuotaRunOut, m->spec().name.c_str()));
    flow->failed = true;
    return refuse(token);
  }
  warnedQuota_ = false;
  auto data = std::make_shared<tcp::socket>(forwarding_.io());
  asio::async_connect(*data, relayAt_,
                      [this, self = shared_from_this(), data, token, flow](
                          const boost::system::error_code& ec, const tcp::endpoint&) {
                        if (stopped_) return;
                        // A failed data dial only marks the flow failed; dropping the last
                        // reference logs its end.
                        if (ec) {
                          flow->failed = true;
                          return;
                        }
                        Line accept{Line::Kind::kAccept};
                        accept.text = token;
                        // The line lives in a shared_ptr held by the handler, because async_write
                        // needs the buffer until it completes.
                        auto line = std::make_shared<std::string>(relay::formatLine(accept));
                        asio::async_write(
                            *data, asio::buffer(*line),
                            [this, self, data, line, flow](const boost::system::error_code& ec, std::size_t) {
                              if (stopped_) return;
                              if (ec) {
                                flow->failed = true;
                                return;
                              }
                              if (proto_ == relay::Proto::kUdp) {
                                carryUdp(data, flow);
                              } else {
                                carryTcp(data, flow);
                              }
                            });
                      });
}

void ReverseLink::carryTcp(std::shared_ptr<tcp::socket> data, std::shared_ptr<Flow> flow) {
  auto target = std::make_shared<tcp::socket>(forwarding_.io());
  auto resolver = std::make_shared<tcp::resolver>(forwarding_.io());
  auto [host, port] = splitHostPort(targetAddr_);
  // Dropping `data` on a failure closes the visitor's connection.
  auto unreachable = [this, flow](const boost::system::error_code& ec) {
    flow->failed = true;
    sayFlow("error", *flow, strprintf(texts::kDialFailed, targetAddr_.c_str(), goWording(ec).c_str()));
  };
  resolver->async_resolve(host, port,
                          [this, self = shared_from_this(), data, target, resolver, flow, unreachable](
                              const boost::system::error_code& ec, tcp::resolver::results_type found) {
                            if (stopped_) return;
                            if (ec) return unreachable(ec);
                            asio::async_connect(
                                *target, found,
                                [this, self, data, target, flow, unreachable](
                                    const boost::system::error_code& ec, const tcp::endpoint&) {
                                  if (stopped_) return;
                                  if (ec) return unreachable(ec);
                                  // The splice's end callback must call keep's forget function,
                                  // but keep needs the splice first, so a shared slot is passed in
                                  // and filled afterwards; the callback does nothing while the
                                  // slot is empty.
                                  auto forget = std::make_shared<std::function<void()>>();
                                  auto splice = relay::Splice::start(std::move(*data), std::move(*target),
                                                                     flow->meter(flow), [forget] {
                                                                       if (*forget) (*forget)();
                                                                     });
                                  *forget = keep([weak = std::weak_ptr<relay::Splice>(splice)] {
                                    if (auto s = weak.lock()) s->close();
                                  });
                                });
                          });
}

void ReverseLink::carryUdp(std::shared_ptr<tcp::socket> data, std::shared_ptr<Flow> flow) {
  auto resolver = std::make_shared<udp::resolver>(forwarding_.io());
  auto [host, port] = splitHostPort(targetAddr_);
  resolver->async_resolve(
      host, port,
      [this, self = shared_from_this(), data, resolver, flow](const boost::system::error_code& ec,
                                                              udp::resolver::results_type found) {
        if (stopped_) return;
        boost::system::error_code failed = ec;
        auto udpFlow = std::make_shared<UdpFlow>(forwarding_.io(), flow->meter(flow));
        // A lookup that succeeds with no results is treated as host_not_found, so front() is never
        // taken from an empty list.
        if (!failed && found.empty()) failed = asio::error::host_not_found;
        // Connecting the UDP socket to the first result means only datagrams from that endpoint
        // are received.
        if (!failed) udpFlow->socket.connect(found.begin()->endpoint(), failed);
        if (failed) {
          flow->failed = true;
          return;
        }
        udpFlow->link = std::make_shared<relay::FramedLink>(std::move(*data));
        auto forget = keep([weak = std::weak_ptr<UdpFlow>(udpFlow)] {
          if (auto f = weak.lock()) f->close();
        });
        std::weak_ptr<UdpFlow> weak = udpFlow;
        udpFlow->link->start(
            [weak](std::string_view datagram) {
              auto f = weak.lock();
              if (!f) return;
              if (!f->meter(Direction::kIn, datagram.size())) return f->link->close();
              boost::system::error_code dropped;  // a full socket buffer drops it, as a network would
              // A failed send is ignored rather than ending the flow.
              f->socket.send(asio::buffer(datagram.data(), datagram.size()), 0, dropped);
            },
            // The link keeps the flow until it ends; then the UDP socket goes with it.
            [udpFlow, forget]() mutable {
              boost::system::error_code ignored;
              udpFlow->socket.close(ignored);
              udpFlow.reset();
              forget();
            });
        // Receiving starts only once the link exists, because the receive handler sends through
        // it.
        udpFlow->receive();
      });
}

std::function<void()> ReverseLink::keep(std::function<void()> closer) {
  // Ids only grow, so a forget call can never erase a later flow that reuses a slot.
  const std::uint64_t id = nextFlow_++;
  flows_.emplace(id, std::move(closer));
  return [this, weak = weak_from_this(), id] {
    // When the ReverseLink is gone, flows_ is gone with it, so the erase is skipped.
    if (!weak.expired()) flows_.erase(id);
  };
}

void ReverseLink::stop() {
  if (stopped_) return;
  stopped_ = true;
  boost::system::error_code ignored;
  resolver_.cancel();
  retry_.cancel();
  control_.close(ignored);
  writes_.clear();
  // flows_ is swapped for an empty map before the closers run, because a closer may call its
  // forget function and erase from flows_ during the loop.
  for (auto& [id, close] : std::exchange(flows_, {})) close();
}

}  // namespace tarnel::engine
