// Asio does the portable work (non-blocking connect, timer), so this one file serves
// Windows and POSIX alike. Name lookups block in the system's resolver whatever API
// asks for them, so they run on a thread of their own that the probe stops waiting
// for at its deadline.
#include "platform/net.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/asio_text.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tarnel::platform {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Lookups abandoned at their deadline keep their thread until the resolver answers;
// past this many at once, a probe fails instead of starting another.
constexpr int kMaxLookupsInFlight = 16;
std::atomic<int> lookupsInFlight{0};

bool splitHostPort(const std::string& address, std::string& host, std::string& port) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !port.empty();
}

std::optional<unsigned short> parsePort(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

Result<std::vector<std::string>> systemLookup(const std::string& host) {
  asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  auto found = resolver.resolve(host, "0", ec);
  if (ec) return Error("lookup " + host + ": " + asioErrorText(ec));
  std::vector<std::string> addresses;
  for (const auto& entry : found) addresses.push_back(entry.endpoint().address().to_string());
  return addresses;
}

// What the lookup thread and the waiting probe share; whoever leaves last frees it.
struct PendingLookup {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<std::vector<std::string>>> answer;
};

// The addresses of `host` (an IP literal needs no lookup), or an error; "i/o timeout"
// when the lookup has not answered by `deadline`.
Result<std::vector<asio::ip::address>> resolveBy(const std::string& host, Clock::time_point deadline,
                                                 NameLookup lookup) {
  boost::system::error_code literalEc;
  asio::ip::address literal = asio::ip::make_address(host, literalEc);
  if (!literalEc) return std::vector<asio::ip::address>{literal};

  if (++lookupsInFlight > kMaxLookupsInFlight) {
    --lookupsInFlight;
    return Error("lookup " + host + ": too many lookups in progress");
  }
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, host, lookup = std::move(lookup)] {
      auto answer = lookup(host);
      {
        std::lock_guard lock(pending->mu);
        pending->answer = std::move(answer);
      }
      pending->done.notify_all();
      --lookupsInFlight;
    }).detach();
  } catch (const std::system_error& e) {
    --lookupsInFlight;
    return Error("lookup " + host + ": " + e.what());
  }

  std::unique_lock lock(pending->mu);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->answer.has_value(); })) {
    return Error("i/o timeout");
  }
  if (!*pending->answer) return pending->answer->error();
  std::vector<asio::ip::address> addresses;
  for (const std::string& text : **pending->answer) {
    boost::system::error_code ec;
    asio::ip::address address = asio::ip::make_address(text, ec);
    if (!ec) addresses.push_back(address);
  }
  if (addresses.empty()) return Error("lookup " + host + ": no such host");
  return addresses;
}

// Tries each address in turn until one accepts or `deadline` passes. Handlers take
// error codes only: nothing here throws.
boost::system::error_code connectBy(const std::vector<asio::ip::address>& addresses, unsigned short port,
                                    Clock::time_point deadline, bool& timedOut) {
  asio::io_context io;
  tcp::socket socket(io);
  asio::steady_timer timer(io, deadline);
  boost::system::error_code result = asio::error::would_block;
  std::vector<tcp::endpoint> endpoints;
  for (const auto& address : addresses) endpoints.emplace_back(address, port);

  timer.async_wait([&](const boost::system::error_code& ec) {
    if (ec) return;
    timedOut = true;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
  asio::async_connect(socket, endpoints, [&](const boost::system::error_code& ec, const tcp::endpoint&) {
    result = ec;
    timer.cancel();
  });
  io.run();
  boost::system::error_code ignored;
  socket.close(ignored);
  return result;
}

}  // namespace

Status tcpProbe(const std::string& address, std::chrono::milliseconds timeout) {
  return tcpProbe(address, timeout, systemLookup);
}

Status tcpProbe(const std::string& address, std::chrono::milliseconds timeout, NameLookup lookup) {
  const Clock::time_point deadline = Clock::now() + timeout;
  auto fail = [&](const std::string& why) { return Error("dial tcp " + address + ": " + why); };
  std::string host, portText;
  if (!splitHostPort(address, host, portText)) return fail("missing port in address");
  std::optional<unsigned short> port = parsePort(portText);
  if (!port) return fail("unknown port");

  auto addresses = resolveBy(host, deadline, std::move(lookup));
  if (!addresses) return fail(addresses.error().text());
  try {
    bool timedOut = false;
    boost::system::error_code result = connectBy(*addresses, *port, deadline, timedOut);
    if (timedOut) return fail("i/o timeout");
    if (result) return fail(asioErrorText(result));
  } catch (const std::exception& e) {  // resources the system would not give
    return fail(e.what());
  }
  return {};
}

}  // namespace tarnel::platform
