// A relay node of the service on loopback, as a process: it takes the engine's link
// and binds the public ports the engine asks for. Beside the real engine it is the same
// program, `gost -L "relay+tls://ADDRESS?bind=true"`; beside the stand-in engine, the
// relay stand-in. It can be stopped and started again on the same address.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "tests/e2e/engine_choice.h"
#include "tests/e2e/program.h"

namespace tarnel::e2e {

class RelayNode {
 public:
  // Returns once it accepts connections on `address` ("127.0.0.1:PORT"); fails when it
  // ends before, or does not listen within a minute, with its output in the error.
  static Result<std::unique_ptr<RelayNode>> start(const Engine& engine, const std::string& address);
  // Kills it; the public ports it bound close with it.
  void stop();
  // The same relay again on the same address.
  Status startAgain();

  const std::string& address() const { return address_; }
  std::string output();  // of the latest run

 private:
  RelayNode(Engine engine, std::string address) : engine_(std::move(engine)), address_(std::move(address)) {}
  Status run();

  Engine engine_;
  std::string address_;
  std::unique_ptr<Program> program_;
};

}  // namespace tarnel::e2e
