/*
 * Runs the relay on its own thread and io_context. Relay::start parses the link address, listens,
 * posts the first accept and starts the thread. Each accepted connection becomes a Newcomer whose
 * first line, read within ten seconds, either binds a public port through a new TCP or UDP binding
 * or, as ACCEPT with a token, is handed to the binding waiting on that token in hub.waiting. stop
 * closes the acceptor and the live bindings on that thread, stops the io_context and joins the
 * thread.
 */
#include "standins/relay/relay.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <thread>

#include "base/strings.h"
#include "platform/asio_listen.h"
#include "standins/relay/binding.h"

namespace tarnel::relay {

namespace {

// A peer gets this long to say what a new connection is for.
constexpr std::chrono::seconds kFirstLineTimeout{10};

// A connection on the relay link until its first line says what it is.
struct Newcomer : std::enable_shared_from_this<Newcomer> {
  explicit Newcomer(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  // One more than kMaxLine, as readLine requires, so a first line that is too long ends in an
  // error instead of growing the buffer.
  asio::streambuf input{kMaxLine + 1};
  // Kept in the Newcomer so the refusal text outlives its asynchronous write.
  std::string answer;
};

Result<tcp::endpoint> endpointOf(const std::string& hostPort) {
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) return Error("listen address must be host:port: " + hostPort);
  boost::system::error_code ec;
  auto address = asio::ip::make_address(hostPort.substr(0, colon), ec);
  if (ec) return Error("listen address " + hostPort + ": " + ec.message());
  int port = 0;
  try {
    port = std::stoi(hostPort.substr(colon + 1));
  } catch (...) {
    port = -1;
  }
  if (port < 0 || port > 65535) return Error("listen address " + hostPort + ": bad port");
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

}  // namespace

struct Relay::Parts {
  // hub is built from io and options, which are declared before it and so are already initialised.
  explicit Parts(Options o) : options(std::move(o)), hub{io, options} {}

  void accept() {
    acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      // Closing the acceptor in stop() ends this loop; any other accept error is skipped, and the
      // next accept is posted anyway.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) greet(std::make_shared<Newcomer>(std::move(socket)));
      accept();
    });
  }

  void greet(const std::shared_ptr<Newcomer>& peer) {
    readLine(peer->socket, peer->input, kFirstLineTimeout, peer, [this, peer](Result<Line> line) {
      if (!line) return refuse(peer, line.error().text());
      if (line->kind == Line::Kind::kAccept) {
        // The token is erased before join, whether or not its binding still lives, so each token
        // admits one data connection only.
        auto waiting = hub.waiting.find(line->text);
        if (waiting == hub.waiting.end()) return refuse(peer, "unknown token");
        auto binding = waiting->second.lock();
        hub.waiting.erase(waiting);
        if (!binding) return refuse(peer, "unknown token");
        // Bytes that came after the ACCEPT line already belong to the connection, so they travel
        // with the socket.
        return binding->join(line->text, std::move(peer->socket), takeRest(peer->input));
      }
      if (line->kind != Line::Kind::kBind) return refuse(peer, "expected BIND or ACCEPT");
      // The port range is checked only for BIND, since an ACCEPT line names a token, not a port.
      if (line->port < options.portMin || line->port > options.portMax)
        return refuse(peer, strprintf("port %d is outside %d-%d", line->port, options.portMin, options.portMax));
      auto binding = line->proto == Proto::kUdp ? newUdpBinding(hub, std::move(peer->socket), line->port)
                                                : newTcpBinding(hub, std::move(peer->socket), line->port);
      // Only a weak reference is kept: the binding stays alive through its own handlers, and this
      // list only lets stop() reach the live ones.
      bindings.push_back(binding);
      binding->start();
      // Closed bindings are dropped as new ones come, so the list stays short.
      std::erase_if(bindings, [](const std::weak_ptr<Binding>& b) { return b.expired(); });
    });
  }

  // Answers a bad first line and closes; a hostile peer gets no more than that.
  void refuse(const std::shared_ptr<Newcomer>& peer, const std::string& why) {
    hub.log("refused a connection: " + why);
    Line error{Line::Kind::kError};
    error.text = why;
    peer->answer = formatLine(error);
    // The socket is closed when the write ends, whether or not it succeeded; the handler holds
    // peer, which keeps both the socket and the text alive until then.
    asio::async_write(peer->socket, asio::buffer(peer->answer),
                      [peer](const boost::system::error_code&, std::size_t) {
                        boost::system::error_code ignored;
                        peer->socket.close(ignored);
                      });
  }

  Options options;
  asio::io_context io;
  Hub hub;
  // Declared after io, so it is destroyed before io.
  tcp::acceptor acceptor{io};
  std::vector<std::weak_ptr<Binding>> bindings;
  std::thread thread;
  bool stopped = false;
};

Relay::Relay(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Relay::~Relay() {
  stop();
}

Result<std::unique_ptr<Relay>> Relay::start(Options options) {
  auto endpoint = endpointOf(options.listen);
  if (!endpoint) return endpoint.error();
  auto parts = std::make_unique<Parts>(std::move(options));
  boost::system::error_code ec;
  ec = platform::listenOn(parts->acceptor, *endpoint);
  if (ec) return Error("listen on " + parts->options.listen + ": " + ec.message());
  // The pending accept gives io.run() work, so the thread does not return at once.
  parts->accept();
  // The raw pointer stays valid after parts is moved into the Relay, because only the owning
  // pointer moves, not the Parts object.
  Parts* p = parts.get();
  parts->thread = std::thread([p] { p->io.run(); });
  return std::unique_ptr<Relay>(new Relay(std::move(parts)));
}

std::string Relay::address() const {
  boost::system::error_code ec;
  auto at = parts_->acceptor.local_endpoint(ec);
  return at.address().to_string() + ":" + std::to_string(at.port());
}

void Relay::stop() {
  // A second call returns here, so the thread is joined only once.
  if (parts_->stopped) return;
  parts_->stopped = true;
  Parts* p = parts_.get();
  // Everything is closed on the relay's own thread, which then runs out of work.
  asio::post(p->io, [p] {
    boost::system::error_code ignored;
    p->acceptor.close(ignored);
    for (auto& weak : p->bindings) {
      if (auto b = weak.lock()) b->close();
    }
    // Newcomers still owe their first line; their handlers are dropped unrun.
    p->io.stop();
  });
  // Returns once io.run() has come back after the posted io.stop().
  p->thread.join();
}

}  // namespace tarnel::relay
