// controlplane: the control-plane stand-in as a program, for end-to-end tests and the demo.
//   controlplane -listen 127.0.0.1:0 -seed seed.json [-port-file FILE] [-relay ADDR] [-fault 'GET /path=500;...']
//                [-files DIR [-files-without-length]]
// Its first line on standard output is "listening on ADDRESS".
#include <cstdio>
#include <stop_token>

#include "base/flags.h"
#include "platform/args.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "standins/controlplane/controlplane.h"
#include "testsupport/program.h"

namespace {

using namespace tarnel;

int fail(const std::string& text) {
  std::fprintf(stderr, "controlplane: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareConsoleOutput();
  const auto args = platform::commandLineArgs(argc, argv);

  controlplane::Options options;
  std::string seedPath, portFile;
  flags::FlagSet set("controlplane");
  set.addString("listen", &options.listen, "127.0.0.1:0", "address to listen on; port 0 picks a free one");
  set.addString("seed", &seedPath, "", "seed file (JSON): accounts, nodes, tunnels, plans, release");
  set.addString("port-file", &portFile, "", "also write the listening address into this file");
  set.addString("relay", &options.relay, "",
                "address of the relay stand-in's link; every node of the seed is served by it");
  set.addString("fault", &options.faults, "",
                "faults active from the start: '[METHOD ]PATH=STATUS|unauthorized[,delay=MS][,times=N]', "
                "several separated by ';'");
  set.addString("files", &options.filesDir, "", "serve the files of this folder as /dl/NAME (installers)");
  set.addBool("files-without-length", &options.filesWithoutLength, false,
              "send the files of -files without a Content-Length");
  if (int code = flags::parseOrExitCode(set, std::vector<std::string>(args.begin() + 1, args.end()));
      code >= 0) {
    return code;
  }

  if (!seedPath.empty()) {
    auto seed = platform::readFile(seedPath);
    if (!seed) return fail("seed " + seedPath + ": " + seed.error().text());
    if (!seed->exists) return fail("seed " + seedPath + ": no such file");
    options.seed = std::move(seed->bytes);
  }

  // Installed before the server starts, so a stop request right after the address line is not lost.
  std::stop_source stop;
  platform::StopSignals signals(stop);

  auto server = controlplane::ControlPlane::start(options);
  if (!server) return fail(server.error().text());
  const std::string address = (*server)->address();
  std::printf("listening on %s\n", address.c_str());
  std::fflush(stdout);
  if (!portFile.empty()) {
    if (auto s = testsupport::writePortFile(portFile, address); !s)
      return fail("port file " + portFile + ": " + s.error().text());
  }

  testsupport::waitForStop(stop.get_token());

  (*server)->stop();
  std::fprintf(stderr, "controlplane: stopped\n");
  return 0;
}
