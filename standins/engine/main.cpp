// gost: the tunnel engine stand-in as a program, started the way the daemon starts
// the real engine, with a configuration file that holds the API's address and login
// (see parseConfigApi), or with the API on the command line:
//   gost -C FILE        gost -api HOST:PORT        gost -api USER:PASSWORD@HOST:PORT
// It logs to standard output, after a first line "api listening on ADDRESS", one JSON
// object per line for every configuration change and forwarding event, as the engine
// logs. Quota counts are kept in gost-quota.json in the working folder, as the engine
// keeps them. It runs until Ctrl+C / SIGINT / SIGTERM; when the address cannot be
// listened on it says why and exits with status 1.
#include <cstdio>
#include <mutex>
#include <stop_token>

#include "base/flags.h"
#include "base/strings.h"
#include "platform/args.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "standins/engine/engine.h"
#include "standins/engine/texts.h"
#include "testsupport/program.h"

namespace {

using namespace tarnel;

int fail(const std::string& text) {
  std::fprintf(stderr, "gost: %s\n", text.c_str());
  std::fflush(stderr);
  return 1;
}

// Lines come from the server's threads; each is written whole and flushed at once,
// because whoever reads the pipe (the daemon, a test) acts on it.
void printLine(const std::string& line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareConsoleOutput();
  const auto args = platform::commandLineArgs(argc, argv);

  std::string api, configFile;
  flags::FlagSet set("gost");
  set.addString("api", &api, "", "configuration API address: HOST:PORT or USER:PASSWORD@HOST:PORT");
  set.addString("C", &configFile, "", "configuration file (JSON) with the API's address and login");
  if (int code = flags::parseOrExitCode(set, std::vector<std::string>(args.begin() + 1, args.end()));
      code >= 0) {
    return code;
  }
  if (!set.rest().empty()) return fail("unexpected argument: " + set.rest().front());
  if (api.empty() && configFile.empty()) return fail("-api or -C is required");

  Result<engine::ApiAddress> address = Error("");
  if (!api.empty()) {
    address = engine::parseApiAddress(api);  // the command line wins over the file
  } else {
    auto file = platform::readFile(configFile);
    if (!file) return fail("-C: " + file.error().text());
    if (!file->exists) return fail("-C: " + configFile + " does not exist");
    address = engine::parseConfigApi(file->bytes);
  }
  if (!address) return fail(address.error().text());

  // Installed before the server starts, so a stop request right after the first line is not lost.
  std::stop_source stop;
  platform::StopSignals signals(stop);

  auto running = engine::Engine::start({*address, printLine, "."});
  if (!running) return fail(running.error().text());
  printLine(strprintf(engine::texts::kLogListening, (*running)->address().c_str(),
                      address->loginRequired ? engine::texts::kLogLoginRequired : ""));

  testsupport::waitForStop(stop.get_token());

  (*running)->stop();
  printLine(engine::texts::kLogStopped);
  return 0;
}
