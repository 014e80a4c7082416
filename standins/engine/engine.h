// A stand-in for the GOST v3 tunnel engine, for tests and the demo: its loopback
// configuration API (chains, services with their status, quotas with their readings),
// kept in memory, with answers shaped exactly as the engine shapes them, no friendlier
// (a test replays a recording of the real engine against it); quota counts kept in a
// file across restarts, as the engine keeps them.
// What it does and does not reproduce is told in standins/README.md.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel::engine {

// The value of "-api": "host:port", or "user:password@host:port" for an API that
// requires HTTP Basic authorization with exactly that login.
struct ApiAddress {
  std::string hostPort;
  bool loginRequired = false;
  std::string user;
  std::string password;
};

// Error texts never repeat the login, so they are safe to print.
Result<ApiAddress> parseApiAddress(std::string_view text);

// The API section of a configuration file ("-C FILE"), in the engine's JSON form:
//   {"api": {"addr": "host:port", "auth": {"username": "u", "password": "p"}}}
// Other sections and keys are ignored; a file without "api" has no API to serve.
Result<ApiAddress> parseConfigApi(std::string_view fileText);

struct Options {
  ApiAddress api;  // port 0 picks a free one
  // One call per configuration change or forwarding event (a port bound, a bind that
  // failed, a connection, a quota run out), with one line: a JSON object (never the
  // password). Called from the server's threads and the forwarding thread, possibly
  // concurrently.
  std::function<void(const std::string& line)> log;
  // The engine's working folder, where the quota counts are kept (gost-quota.json);
  // empty: they are not kept.
  std::string workDir{};
};

// The running API. Destroying it stops it.
class Engine {
 public:
  // Fails when the address cannot be listened on.
  static Result<std::unique_ptr<Engine>> start(Options options);
  ~Engine();

  std::string address() const;  // "127.0.0.1:PORT", the address actually bound
  // TCP connections accepted so far (benchmarks check that callers keep them alive).
  std::uint64_t connectionsAccepted() const;
  void stop();  // ends every service too; safe to call twice

 private:
  struct Parts;
  explicit Engine(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tarnel::engine
