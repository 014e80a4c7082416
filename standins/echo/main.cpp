// echo-service: the tiny local service of the demo, sending back what it gets.
//   echo-service -tcp 127.0.0.1:8080 -udp 127.0.0.1:5353
// Prints "echo listening on tcp ADDRESS udp ADDRESS" and runs until Ctrl+C.
#include <cstdio>
#include <stop_token>

#include "base/flags.h"
#include "platform/args.h"
#include "platform/signals.h"
#include "standins/echo/echo.h"
#include "testsupport/program.h"

int main(int argc, char** argv) {
  using namespace tarnel;
  platform::prepareConsoleOutput();
  const auto args = platform::commandLineArgs(argc, argv);
  std::string tcp, udp;
  flags::FlagSet set("echo-service");
  set.addString("tcp", &tcp, "127.0.0.1:0", "TCP address to listen on");
  set.addString("udp", &udp, "127.0.0.1:0", "UDP address to listen on");
  if (int code = flags::parseOrExitCode(set, std::vector<std::string>(args.begin() + 1, args.end())); code >= 0)
    return code;

  std::stop_source stop;
  platform::StopSignals signals(stop);
  auto service = echo::EchoService::start(tcp, udp);
  if (!service) {
    std::fprintf(stderr, "echo-service: %s\n", service.error().text().c_str());
    return 1;
  }
  std::printf("echo listening on tcp %s udp %s\n", (*service)->tcpAddress().c_str(), (*service)->udpAddress().c_str());
  std::fflush(stdout);
  testsupport::waitForStop(stop.get_token());
  (*service)->stop();
  return 0;
}
