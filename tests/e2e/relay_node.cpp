#include "tests/e2e/relay_node.h"

#include <chrono>

#include "platform/net.h"
#include "tests/e2e/daemon_harness.h"

namespace tarnel::e2e {

using namespace std::chrono_literals;

Result<std::unique_ptr<RelayNode>> RelayNode::start(const Engine& engine, const std::string& address) {
  std::unique_ptr<RelayNode> relay(new RelayNode(engine, address));
  if (Status s = relay->run(); !s) return s.error();
  return relay;
}

void RelayNode::stop() {
  if (!program_) return;
  program_->kill();
  program_->wait();
}

Status RelayNode::startAgain() {
  stop();
  return run();
}

std::string RelayNode::output() {
  return program_ ? program_->output() : "";
}

Status RelayNode::run() {
  const std::string link = engine_.real ? "relay+tls://" + address_ + "?bind=true" : address_;
  program_ = engine_.real ? Program::start(engine_.path, {"-L", link})
                          : Program::start(built("standins/relay", "relay"), {"-listen", link});
  if (!program_) return Error("the relay node did not start: " + (engine_.real ? engine_.path : "relay"));
  // Neither relay says the same words when it listens, so its port is asked.
  const bool listening =
      eventually([&] { return program_->waited() || platform::tcpProbe(address_, 2s).ok(); });
  // Checked before listening, so an early end is reported with its output, preferring the
  // missing-DLL diagnosis.
  if (program_->waited()) {
    const std::string why = unrunnableEngine(program_->output());
    return Error(!why.empty() ? why
                              : "the relay node on " + address_ + " ended at start:\n" + program_->output());
  }
  if (!listening) return Error("the relay node does not listen on " + address_ + ":\n" + program_->output());
  return {};
}

}  // namespace tarnel::e2e
