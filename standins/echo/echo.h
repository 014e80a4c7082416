// A tiny local service for tests, the demo and the benchmark: what a tunnel forwards
// to. It sends every TCP byte and every UDP datagram back to where it came from; the
// exchange functions are the matching visitors.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/result.h"

namespace tarnel::echo {

class EchoService {
 public:
  // "host:port" each; port 0 picks a free one.
  static Result<std::unique_ptr<EchoService>> start(const std::string& tcpListen = "127.0.0.1:0",
                                                    const std::string& udpListen = "127.0.0.1:0");
  ~EchoService();
  std::string tcpAddress() const;
  std::string udpAddress() const;
  void stop();  // safe to call twice

 private:
  struct Parts;
  explicit EchoService(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// `size` bytes of a fixed pseudo-random sequence: the same payload on every run.
std::string randomPayload(std::size_t size);

// Sends `payload` over one TCP connection (writing and reading at once), closes the
// sending side and returns everything read until the other side closes.
Result<std::string> tcpExchange(const std::string& address, const std::string& payload,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Sends `payload` in datagrams of `chunk` bytes, each behind a 4-byte sequence number,
// one at a time: waits for each echo (and sends again when it is lost) before the
// next. Returns the echoed payload bytes in order.
Result<std::string> udpExchange(const std::string& address, const std::string& payload, std::size_t chunk = 8192,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tarnel::echo
