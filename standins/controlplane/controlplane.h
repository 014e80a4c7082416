// A stand-in for the outside control-plane service, for tests and the demo: every
// endpoint the client calls, served from memory, plus test switches under "/_admin/".
// What it does and does not reproduce is told in standins/README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace tarnel::controlplane {

struct Options {
  std::string listen = "127.0.0.1:0";  // port 0 picks a free one
  std::string seed;                    // JSON text of the seed file; empty starts without accounts or nodes
  std::string
      faults;  // faults in the command-line form ("GET /api/v1/client/config=500;..."), active from the start
  // The relay stand-in's link address: when given, every node of the seed is served by
  // it (its relay_addr), so a seed need not know the port the relay got.
  std::string relay{};
  // Installer files: "GET /dl/NAME" serves the file NAME of this folder (none when empty),
  // without a Content-Length when `filesWithoutLength` is set.
  std::string filesDir{};
  bool filesWithoutLength = false;
};

// The running service. Destroying it stops it.
class ControlPlane {
 public:
  // Fails on a bad seed, a bad fault text or an address it cannot listen on.
  static Result<std::unique_ptr<ControlPlane>> start(const Options& options);
  ~ControlPlane();

  std::string address() const;  // "127.0.0.1:PORT"
  std::string baseUrl() const;  // "http://127.0.0.1:PORT"
  // TCP connections accepted so far (benchmarks check that callers keep them alive).
  std::uint64_t connectionsAccepted() const;
  void stop();                  // safe to call twice

 private:
  struct Parts;
  explicit ControlPlane(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tarnel::controlplane
