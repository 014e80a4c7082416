// relay: the relay node stand-in as a program, for end-to-end tests and the demo.
//   relay -listen 127.0.0.1:7000 [-public-host 127.0.0.1] [-ports 20001-20999] [-port-file FILE]
// Its first line on standard output is "relay listening on ADDRESS"; then one line per
// binding change. It runs until Ctrl+C / SIGINT / SIGTERM.
#include <cstdio>
#include <stop_token>

#include "base/flags.h"
#include "platform/args.h"
#include "platform/signals.h"
#include "standins/relay/relay.h"
#include "testsupport/program.h"

namespace {

using namespace tarnel;

// Prints the text to standard error with the program's prefix; the 1 it returns becomes main's
// exit code.
int fail(const std::string& text) {
  std::fprintf(stderr, "relay: %s\n", text.c_str());
  return 1;
}

void printLine(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  // Each line is flushed so that a process reading from a pipe sees it at once, the first
  // "listening" line included.
  std::fflush(stdout);
}

Status parsePorts(const std::string& text, relay::Options& options) {
  int min = 0, max = 0;
  char end = 0;
  // A match counts 2 only when nothing follows MAX: "20001-20999" passes, "20001-20999x" counts 3
  // and "20001" counts 1, so both are refused.
  if (std::sscanf(text.c_str(), "%d-%d%c", &min, &max, &end) != 2 || min < 1 || max > 65535 || min > max)
    return Error("-ports must be MIN-MAX within 1-65535, not " + text);
  options.portMin = min;
  options.portMax = max;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareConsoleOutput();
  const auto args = platform::commandLineArgs(argc, argv);

  relay::Options options;
  std::string ports, portFile;
  flags::FlagSet set("relay");
  set.addString("listen", &options.listen, "127.0.0.1:7000", "address of the relay link; port 0 picks a free one");
  set.addString("public-host", &options.publicHost, "127.0.0.1", "address the public ports are bound on");
  set.addString("ports", &ports, "1-65535", "the public ports an engine may bind, MIN-MAX");
  set.addString("port-file", &portFile, "", "also write the relay link's address into this file");
  // A non-negative code means flag parsing has ended the run, and main returns it as the exit
  // code; a negative code means go on.
  if (int code = flags::parseOrExitCode(set, std::vector<std::string>(args.begin() + 1, args.end())); code >= 0)
    return code;
  if (!set.rest().empty()) return fail("unexpected argument: " + set.rest().front());
  if (auto s = parsePorts(ports, options); !s) return fail(s.error().text());
  options.log = printLine;

  std::stop_source stop;
  // Signals are hooked before the relay starts, so an early Ctrl+C still ends the wait below.
  platform::StopSignals signals(stop);

  auto running = relay::Relay::start(options);
  if (!running) return fail(running.error().text());
  const std::string address = (*running)->address();
  // The address is printed before the port file is written, because tests wait for this first
  // line.
  printLine("relay listening on " + address);
  if (!portFile.empty()) {
    if (auto s = testsupport::writePortFile(portFile, address); !s) return fail(s.error().text());
  }

  // Blocks until a signal triggers the stop source; the relay then stops before the final line is
  // printed.
  testsupport::waitForStop(stop.get_token());

  (*running)->stop();
  printLine("stopped");
  return 0;
}
