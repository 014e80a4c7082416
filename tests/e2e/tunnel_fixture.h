// The daemon with live tunnels: an account on the control-plane stand-in whose tunnels
// lead to a local echo service through a relay node on loopback, and the daemon logged
// in to it running the engine of this test program (engine_choice.h). Traffic goes
// visitor -> public port on the relay -> engine -> echo service, and back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "standins/echo/echo.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/relay_node.h"

namespace tarnel::e2e {

class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A tunnel of the account: `proto` "tcp" or "udp", to the echo service, on a public
  // port of its own.
  Json tunnel(int id, const std::string& name, const std::string& proto);
  // Starts the relay, the control plane with `tunnels` and `quota` (the account's quota
  // object) and the daemon; does not wait for the tunnels.
  void launch(const Json& tunnels, const Json& quota);
  // launch(), then waits until every tunnel reads "running" and every TCP one's public
  // port accepts connections.
  void start(const Json& tunnels, const Json& quota);

  // Whether `bytes` of a fixed payload come back intact through the tunnel's public port.
  ::testing::AssertionResult carries(const Json& tunnel, std::size_t bytes = 64 << 10);
  static std::string publicAddress(const Json& tunnel);
  static bool open(const std::string& address);
  // The account's tunnels on the control plane become `tunnels`.
  void replaceTunnels(const Json& tunnels);
  // The sum of every traffic report the control plane received.
  std::int64_t reported();
  // The daemon's "quota_used": what the engine counted; -1 while unknown.
  std::int64_t engineCounted();
  // What a failure message should show: the relay's and the daemon's output, or why
  // the engine cannot run here at all.
  std::string outputs();

  static constexpr const char* kAccount = "e2e@example.com";
  std::unique_ptr<echo::EchoService> echo_;
  std::unique_ptr<RelayNode> relay_;
  DaemonHarness h_;
};

}  // namespace tarnel::e2e
