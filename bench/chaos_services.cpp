// The service side of a chaos run as a program of its own, for a run of the client's
// programs under Wine: the relay, the control plane and the echo service stay on Linux.
//   chaos_services TCP UDP FILE
// Starts the stand-ins with one account of TCP + UDP tunnels, writes what the run needs
// of them to FILE (the run finds it through TARNEL_CHAOS_SERVICES) and serves until
// SIGINT or SIGTERM.
#include <cstdio>

#include "bench/chaos_rig.h"
#include "platform/args.h"
#include "platform/signals.h"
#include "testsupport/program.h"

namespace tarnel::chaos {
namespace {

int run(const std::vector<std::string>& args) {
  int tcp = -1, udp = -1;
  if (args.size() != 4 || (tcp = std::atoi(args[1].c_str())) < 0 || (udp = std::atoi(args[2].c_str())) < 0 ||
      tcp + udp == 0) {
    std::fprintf(stderr, "usage: chaos_services TCP UDP FILE\n");
    return 2;
  }
  std::stop_source stop;
  platform::StopSignals signals(stop);
  auto services = Services::start(tcp, udp);
  if (!services) {
    std::fprintf(stderr, "chaos_services: %s\n", services.error().text().c_str());
    return 1;
  }
  if (Status s = testsupport::writeFileWhole(args[3], (*services)->describe().dump()); !s) {
    std::fprintf(stderr, "chaos_services: %s\n", s.error().text().c_str());
    return 1;
  }
  testsupport::waitForStop(stop.get_token());
  return 0;
}

}  // namespace
}  // namespace tarnel::chaos

int main(int argc, char** argv) { return tarnel::chaos::run(tarnel::platform::commandLineArgs(argc, argv)); }
