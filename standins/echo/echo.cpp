/*
 * Echo server and its matching clients, built on Boost.Asio. EchoService::start parses both
 * addresses and binds a TCP acceptor and a UDP socket in one Parts object. It queues the first
 * accept and the first receive, then runs the io_context on a thread of its own. Each completion
 * handler queues the next one, so both loops go on until stop() halts the context and joins that
 * thread. tcpExchange and udpExchange are one-shot visitors that run a private io_context, or
 * plain non-blocking calls, on the calling thread.
 */
#include "standins/echo/echo.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "platform/asio_listen.h"

#include <array>
#include <vector>
#include <random>
#include <thread>

namespace tarnel::echo {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// The split is at the last colon, so the colons of an IPv6 literal stay in the host. The host must
// be a literal address; no name is resolved.
Result<std::pair<asio::ip::address, unsigned short>> split(const std::string& hostPort) {
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) return Error("address must be host:port: " + hostPort);
  boost::system::error_code ec;
  auto address = asio::ip::make_address(hostPort.substr(0, colon), ec);
  if (ec) return Error(hostPort + ": " + ec.message());
  // Port 0 passes here, which leaves the choice of port to bind.
  const int port = std::atoi(hostPort.substr(colon + 1).c_str());
  if (port < 0 || port > 65535) return Error(hostPort + ": bad port");
  return std::pair{address, static_cast<unsigned short>(port)};
}

struct EchoConnection : std::enable_shared_from_this<EchoConnection> {
  explicit EchoConnection(tcp::socket s) : socket(std::move(s)) {}
  void read() {
    // The handler captures shared_from_this(), so the connection lives while a read or a write is
    // pending. It is freed once its last handler returns without queuing another.
    socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
      if (ec == asio::error::eof) {
        // At the peer's end of stream, this half-closes the sending side, so the peer sees end of
        // stream after the last echoed byte. No further read is queued, so the connection goes
        // away.
        self->socket.shutdown(tcp::socket::shutdown_send, ec);
        return;
      }
      if (ec) return;
      // Exactly the n bytes just read are written back. The next read is queued only after the
      // whole write has completed, so the one buffer is never refilled while it is being sent.
      asio::async_write(self->socket, asio::buffer(self->buffer.data(), n),
                        [self](boost::system::error_code ec, std::size_t) {
                          if (!ec) self->read();
                        });
    });
  }
  tcp::socket socket;
  std::array<char, 64 * 1024> buffer;
};

}  // namespace

struct EchoService::Parts {
  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket s) {
      // A cancelled accept or a closed acceptor means shutdown. Returning without a new accept
      // ends the loop.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      // Any other accept error is skipped, and accepting goes on.
      if (!ec) std::make_shared<EchoConnection>(std::move(s))->read();
      accept();
    });
  }
  void receive() {
    datagrams.async_receive_from(asio::buffer(buffer), sender, [this](boost::system::error_code ec, std::size_t n) {
      if (ec == asio::error::operation_aborted || !datagrams.is_open()) return;
      // The reply is a synchronous send_to back to the sender, and its error is ignored. The
      // shared buffer and sender are reused only after it returns, when the next receive is
      // queued.
      if (!ec) datagrams.send_to(asio::buffer(buffer.data(), n), sender, 0, ec);
      receive();
    });
  }

  asio::io_context io;
  tcp::acceptor acceptor{io};
  udp::socket datagrams{io};
  udp::endpoint sender;
  std::array<char, 65536> buffer;
  std::thread thread;
  // This flag guards stop() against a second call joining a thread that has already been joined.
  bool stopped = false;
};

EchoService::EchoService(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
EchoService::~EchoService() { stop(); }

Result<std::unique_ptr<EchoService>> EchoService::start(const std::string& tcpListen, const std::string& udpListen) {
  auto t = split(tcpListen);
  if (!t) return t.error();
  auto u = split(udpListen);
  if (!u) return u.error();
  auto parts = std::make_unique<Parts>();
  boost::system::error_code ec;
  const tcp::endpoint tcpAt(t->first, t->second);
  ec = platform::listenOn(parts->acceptor, tcpAt);
  if (ec) return Error("tcp " + tcpListen + ": " + ec.message());
  const udp::endpoint udpAt(u->first, u->second);
  parts->datagrams.open(udpAt.protocol(), ec);
  if (!ec) parts->datagrams.bind(udpAt, ec);
  if (ec) return Error("udp " + udpListen + ": " + ec.message());
  parts->accept();
  parts->receive();
  // The raw pointer stays valid after the unique_ptr moves into the EchoService, because the Parts
  // object itself never moves.
  Parts* p = parts.get();
  parts->thread = std::thread([p] { p->io.run(); });
  return std::unique_ptr<EchoService>(new EchoService(std::move(parts)));
}

std::string EchoService::tcpAddress() const {
  auto at = parts_->acceptor.local_endpoint();
  return at.address().to_string() + ":" + std::to_string(at.port());
}

std::string EchoService::udpAddress() const {
  auto at = parts_->datagrams.local_endpoint();
  return at.address().to_string() + ":" + std::to_string(at.port());
}

void EchoService::stop() {
  // The destructor calls stop() as well, so an explicit stop followed by destruction returns here.
  if (parts_->stopped) return;
  parts_->stopped = true;
  parts_->io.stop();
  parts_->thread.join();
}

std::string randomPayload(std::size_t size) {
  // The seed is fixed at 7, so every call with the same size gives the same bytes.
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

Result<std::string> tcpExchange(const std::string& address, const std::string& payload,
                                std::chrono::milliseconds timeout) {
  auto at = split(address);
  if (!at) return at.error();
  // Declared before the context: a read still pending at a timeout writes here until
  // the context's end has seen it cancelled.
  std::string received;
  received.reserve(payload.size());
  std::vector<char> buffer(1 << 20);
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(at->first, at->second), ec);
  if (ec) return Error("connect " + address + ": " + ec.message());
  boost::system::error_code failure;
  // The write and the reads are queued together, so the echo can flow back while the payload is
  // still going out. Once the write ends, the sending side is shut down so the server sees end of
  // stream.
  asio::async_write(socket, asio::buffer(payload), [&](boost::system::error_code e, std::size_t) {
    if (e) failure = e;
    socket.shutdown(tcp::socket::shutdown_send, e);
  });
  // Each completion queues the next read. Bytes that arrive together with an error are still
  // appended before the error is looked at.
  std::function<void()> read = [&] {
    socket.async_read_some(asio::buffer(buffer), [&](boost::system::error_code e, std::size_t n) {
      received.append(buffer.data(), n);
      // End of stream is the normal finish: the server closed after echoing everything.
      if (e == asio::error::eof) return io.stop();
      if (e) {
        failure = e;
        return io.stop();
      }
      read();
    });
  };
  read();
  asio::steady_timer timer(io, timeout);
  bool timedOut = false;
  // A cancelled wait, which arrives with an error, is ignored. Otherwise the deadline stops the
  // context while reads are still pending.
  timer.async_wait([&](boost::system::error_code e) {
    if (e) return;
    timedOut = true;
    io.stop();
  });
  io.run();
  // A timeout reports how many bytes came back.
  if (timedOut) return Error("tcp " + address + ": no end within the time limit, " +
                             std::to_string(received.size()) + " bytes back");
  if (failure) return Error("tcp " + address + ": " + failure.message());
  return received;
}

Result<std::string> udpExchange(const std::string& address, const std::string& payload, std::size_t chunk,
                                std::chrono::milliseconds timeout) {
  auto at = split(address);
  if (!at) return at.error();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  asio::io_context io;
  udp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(udp::endpoint(at->first, at->second), ec);
  if (ec) return Error("udp " + address + ": " + ec.message());
  socket.non_blocking(true, ec);
  std::string received;
  std::array<char, 65536> buffer;
  for (std::uint32_t seq = 0; static_cast<std::size_t>(seq) * chunk < payload.size(); ++seq) {
    std::string datagram(4, '\0');
    // The sequence header is big-endian: seq 258 gives the bytes 00 00 01 02.
    for (int i = 0; i < 4; ++i) datagram[i] = static_cast<char>(seq >> (24 - 8 * i));
    // The last chunk may be shorter. For example, 20000 bytes with a chunk of 8192 gives datagrams
    // carrying 8192, 8192 and 3616 payload bytes.
    datagram += payload.substr(seq * chunk, chunk);
    bool answered = false;
    while (!answered) {
      // The overall deadline is checked before every send, resends included.
      if (std::chrono::steady_clock::now() > deadline)
        return Error("udp " + address + ": datagram " + std::to_string(seq) + " got no answer in time");
      socket.send(asio::buffer(datagram), 0, ec);
      // Waits up to a quarter second for this datagram's echo; older echoes are skipped.
      for (auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
           !answered && std::chrono::steady_clock::now() < resend;) {
        std::size_t n = socket.receive(asio::buffer(buffer), 0, ec);
        if (ec == asio::error::would_block) {
          // The socket is non-blocking, so this polls every 200 microseconds instead of waiting in
          // the call.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        // Receive errors, datagrams shorter than the header, and echoes whose header is not this
        // datagram's, such as late echoes of earlier ones, are dropped.
        if (ec || n < 4 || std::string_view(buffer.data(), 4) != std::string_view(datagram.data(), 4)) continue;
        received.append(buffer.data() + 4, n - 4);
        answered = true;
      }
    }
  }
  return received;
}

}  // namespace tarnel::echo
