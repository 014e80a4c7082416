// Traffic through one tunnel against the same traffic over a direct loopback
// connection, in one run: TCP throughput (an echo of N MiB, sent and read at once) and
// round-trip time of small TCP and UDP messages. The relay, the engine and the echo
// service run in-process, each on its own thread, as the stand-in programs would.
//   build/linux-release/bench/bench_tunnel_throughput [MiB]
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/jsonx.h"
#include "platform/http.h"
#include "platform/net.h"
#include "standins/echo/echo.h"
#include "standins/engine/engine.h"
#include "standins/relay/relay.h"

namespace tarnel {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using jsonx::Json;

// Round trips per latency measurement; with 2000, the median is sample 1000 and p99 is sample 1980
// after sorting.
constexpr int kRoundTrips = 2000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

std::pair<std::string, unsigned short> split(const std::string& address) {
  auto colon = address.rfind(':');
  return {address.substr(0, colon), static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))};
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Best of three echoes of the payload, in MiB/s of payload.
double throughput(const std::string& address, const std::string& payload) {
  // MiB/s of payload from the best of three runs: 64 MiB echoed in 0.5 s gives 128. An echo that
  // fails or differs from the payload ends the program.
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    auto back = echo::tcpExchange(address, payload, std::chrono::minutes(5));
    double s = seconds(Clock::now() - start);
    if (!back || *back != payload) fail("echo through " + address + " came back wrong");
    best = std::max(best, payload.size() / (1024.0 * 1024.0) / s);
  }
  return best;
}

struct Rtt {
  double medianUs, p99Us;
};

// Sorts its own copy and picks the middle and 99th-percentile samples; it needs at least one
// sample.
Rtt summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// 64-byte messages, one at a time, on one kept connection.
Rtt tcpRoundTrips(const std::string& address) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  auto [host, port] = split(address);
  socket.connect({asio::ip::make_address(host), port});
  // Turning off Nagle's delay sends each 64-byte message at once instead of holding it back.
  socket.set_option(asio::ip::tcp::no_delay(true));
  std::string message(64, 'x'), answer(64, '\0');
  std::vector<double> us;
  for (int i = 0; i < kRoundTrips; ++i) {
    auto start = Clock::now();
    asio::write(socket, asio::buffer(message));
    // asio::read returns only when all 64 bytes have come back, so each sample covers the full
    // echo.
    asio::read(socket, asio::buffer(answer));
    us.push_back(seconds(Clock::now() - start) * 1e6);
  }
  return summarise(us);
}

Rtt udpRoundTrips(const std::string& address) {
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  auto [host, port] = split(address);
  // A connected UDP socket sends to and receives from this one peer; the 64 KiB buffer takes any
  // reply datagram whole.
  socket.connect({asio::ip::make_address(host), port});
  std::string message(64, 'x');
  std::vector<char> answer(65536);
  std::vector<double> us;
  for (int i = 0; i < kRoundTrips; ++i) {
    auto start = Clock::now();
    socket.send(asio::buffer(message));
    socket.receive(asio::buffer(answer));
    us.push_back(seconds(Clock::now() - start) * 1e6);
  }
  return summarise(us);
}

// Any transport error or status other than 200 ends the program.
void post(platform::HttpClient& http, const std::string& api, const std::string& path, const Json& body) {
  auto r = http.send({"POST", "http://" + api + path, {{"Content-Type", "application/json"}}, body.dump()});
  if (!r || r->status != 200) fail("engine refused " + path);
}

std::string addService(platform::HttpClient& http, const std::string& api, const std::string& type, int port,
                       const std::string& target) {
  // The service is named after its type, so the rtcp and rudp services differ; its listener uses
  // the "relay" chain and its quota is "q", both posted before any service.
  post(http, api, "/config/services",
       {{"name", type},
        {"addr", "0.0.0.0:" + std::to_string(port)},  // a port alone never binds on a relay
        {"handler", {{"type", type}}},
        {"listener", {{"type", type}, {"chain", "relay"}}},
        {"forwarder", {{"nodes", {{{"addr", target}}}}}},
        {"quotas", {"q"}}});
  // The public port is reached on loopback, where the in-process relay listens.
  return "127.0.0.1:" + std::to_string(port);
}

int freePort() {
  asio::io_context io;
  // Binding port 0 gets a port from the system; the acceptor closes on return, leaving the port
  // free for the service.
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

void run(int mib) {
  auto echo = echo::EchoService::start();
  auto relay = relay::Relay::start({"127.0.0.1:0"});
  auto engine = engine::Engine::start({*engine::parseApiAddress("127.0.0.1:0"), nullptr});
  if (!echo || !relay || !engine) fail("stand-ins did not start");
  auto http = platform::newHttpClient();
  const std::string api = (*engine)->address();
  // The chain and the quota go first because each service names them.
  post(*http, api, "/config/chains", {{"name", "relay"}, {"hops", {{{"nodes", {{{"addr", (*relay)->address()}}}}}}}});
  post(*http, api, "/config/quotas", {{"name", "q"}});
  const std::string tcpTunnel = addService(*http, api, "rtcp", freePort(), (*echo)->tcpAddress());
  const std::string udpTunnel = addService(*http, api, "rudp", freePort(), (*echo)->udpAddress());
  // Up to 500 probes of the TCP tunnel, each up to one second and 10 ms apart, until its public
  // port accepts.
  for (int i = 0; i < 500 && !platform::tcpProbe(tcpTunnel, std::chrono::seconds(1)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The UDP port is bound once a datagram comes back through it.
  if (!echo::udpExchange(udpTunnel, "warm", 64, std::chrono::seconds(10))) fail("UDP tunnel did not come up");

  // mib << 20 is the byte count: 64 gives 67108864 bytes.
  const std::string payload = echo::randomPayload(static_cast<std::size_t>(mib) << 20);

  // Direct first, then through the tunnel, each with the same payload; the ratio is tunnel over
  // direct.
  const double direct = throughput((*echo)->tcpAddress(), payload);
  const double tunnel = throughput(tcpTunnel, payload);
  std::printf("TCP echo of %d MiB (best of 3)      direct %8.1f MiB/s   tunnel %8.1f MiB/s   ratio %.2f\n", mib,
              direct, tunnel, tunnel / direct);
  const Rtt tcpDirect = tcpRoundTrips((*echo)->tcpAddress()), tcpVia = tcpRoundTrips(tcpTunnel);
  std::printf("TCP round trip, 64 B, median (p99)  direct %6.1f us (%6.1f)   tunnel %6.1f us (%6.1f)   added %6.1f us\n",
              tcpDirect.medianUs, tcpDirect.p99Us, tcpVia.medianUs, tcpVia.p99Us, tcpVia.medianUs - tcpDirect.medianUs);
  const Rtt udpDirect = udpRoundTrips((*echo)->udpAddress()), udpVia = udpRoundTrips(udpTunnel);
  std::printf("UDP round trip, 64 B, median (p99)  direct %6.1f us (%6.1f)   tunnel %6.1f us (%6.1f)   added %6.1f us\n",
              udpDirect.medianUs, udpDirect.p99Us, udpVia.medianUs, udpVia.p99Us, udpVia.medianUs - udpDirect.medianUs);
  // The engine's reading of quota "q" after all the traffic; its data.status object is printed as
  // JSON, and nothing is printed if the request fails.
  auto used = http->send({"GET", "http://" + api + "/config/quotas/q", {}, ""});
  if (used) std::printf("bytes the quota counted: %s\n", jsonx::parse(used->body)->at("data").at("status").dump().c_str());
}

}  // namespace
}  // namespace tarnel

int main(int argc, char** argv) {
  // 64 MiB unless the first argument names another size.
  tarnel::run(argc > 1 ? std::atoi(argv[1]) : 64);
  return 0;
}
