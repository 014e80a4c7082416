#include "standins/relay/binding.h"

#include <boost/asio/write.hpp>

#include "base/strings.h"

namespace tarnel::relay {

Binding::Binding(Hub& hub, tcp::socket control, Proto proto, int port)
    : hub_(hub), proto_(proto), port_(port), control_(std::move(control)), ping_(hub.io) {}

Error Binding::listenFailure(const boost::system::error_code& ec) const {
  const std::string where = std::string("listen ") + (proto_ == Proto::kUdp ? "udp" : "tcp") + " :" + std::to_string(port_);
  // Asio on Windows has no text of its own for this one ("Unknown error (10048)").
  if (ec == asio::error::address_in_use) return Error(where + ": address already in use");
  return Error(where + ": " + ec.message());
}

void Binding::start() {
  auto self = shared_from_this();
  if (auto bound = bind(); !bound) {
    hub_.log(strprintf("bind %s %d refused: %s", protoName(proto_), port_, bound.error().text().c_str()));
    Line error{Line::Kind::kError};
    error.text = bound.error().text();
    closed_ = true;
    // The link is half-closed only once the answer is out: a write may still wait for the
    // socket to be ready when this returns. The handler keeps the binding alive till then.
    auto answer = std::make_shared<std::string>(formatLine(error));
    asio::async_write(control_, asio::buffer(*answer), [self, answer](const boost::system::error_code&, std::size_t) {
      boost::system::error_code ignored;
      self->control_.shutdown(tcp::socket::shutdown_send, ignored);
    });
    return;
  }
  hub_.log(strprintf("bound %s %d", protoName(proto_), port_));
  writes_.push(formatLine(Line{Line::Kind::kOk}), self, [this] { close(); });
  acceptPublic();
  readControl();
  pingLater();
}

void Binding::pingLater() {
  ping_.expires_after(hub_.options.pingEvery);
  ping_.async_wait([this, self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || closed_) return;
    writes_.push(formatLine(Line{Line::Kind::kPing}), self, [this] { close(); });
    pingLater();
  });
}

void Binding::readControl() {
  readLine(control_, input_, hub_.options.silenceLimit, shared_from_this(), [this, self = shared_from_this()](Result<Line> line) {
    if (closed_) return;
    if (!line) return close();  // the engine let go of the port, or stopped answering
    if (line->kind == Line::Kind::kPong) return readControl();
    if (line->kind != Line::Kind::kRefuse) {
      hub_.log(strprintf("%s %d: unexpected line on the control link", protoName(proto_), port_));
      return close();
    }
    forget(line->text);
    refused(line->text);
    readControl();
  });
}

void Binding::requestConnection(const std::string& token) {
  hub_.waiting[token] = weak_from_this();
  Line connect{Line::Kind::kConnect};
  connect.text = token;
  if (!writes_.push(formatLine(connect), shared_from_this(), [this] { close(); })) {
    forget(token);
    refused(token);
  }
}

void Binding::forget(const std::string& token) {
  hub_.waiting.erase(token);
}

void Binding::close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  control_.close(ignored);
  ping_.cancel();
  writes_.clear();
  closeAll();
  hub_.log(strprintf("unbound %s %d", protoName(proto_), port_));
}

}  // namespace tarnel::relay
