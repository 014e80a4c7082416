// A stand-in for a relay node of the tunnel service, for tests and the demo: the engine
// stand-in connects to it per service, asks it to bind the service's public port, and
// the relay hands every connection (TCP) or datagram flow (UDP) arriving there back to
// the engine. The wire protocol is in wire.h; what the stand-in does not reproduce is
// told in standins/README.md.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace tarnel::relay {

struct Options {
  std::string listen = "127.0.0.1:0";    // the relay link; port 0 picks a free one
  std::string publicHost = "127.0.0.1";  // where public ports are bound
  // The ports an engine may bind, as a node's port range.
  int portMin = 1;
  int portMax = 65535;
  // One call per binding change or refused request. Called from the relay's thread.
  std::function<void(const std::string& line)> log{};
  // Each control link is asked for a sign of life ("PING", answered "PONG") this often
  // and dropped, its port unbound, when the engine says nothing for `silenceLimit`: an
  // engine that died without its connections ending (its host gone, or a system that
  // keeps a killed program's sockets open) must not hold its ports for good.
  std::chrono::milliseconds pingEvery{5000};
  std::chrono::milliseconds silenceLimit{15000};
};

// The running relay. Destroying it stops it and closes every port it bound.
class Relay {
 public:
  // Fails when the link address cannot be listened on.
  static Result<std::unique_ptr<Relay>> start(Options options);
  ~Relay();

  std::string address() const;  // "127.0.0.1:PORT" of the relay link
  void stop();                  // safe to call twice

 private:
  struct Parts;
  explicit Relay(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tarnel::relay
