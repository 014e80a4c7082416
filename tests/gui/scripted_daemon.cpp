// A stand-in for tarneld that a desktop test puts in its place, under its name (the GUI
// admits no other program on the daemon's port): it answers the status with the file
// status.json beside it, read again for every request so a test can change it, and
// anything else with {"ok":true}. For what only a scripted status shows, such as gigabytes
// of quota, which the engine stand-in would have to carry first.
#include <cstdio>
#include <filesystem>
#include <stop_token>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "testsupport/http_server.h"
#include "testsupport/program.h"

using namespace tarnel;

int main() {
  const std::string statusFile =
      (std::filesystem::path(platform::executablePath()).parent_path() / "status.json").string();
  std::stop_source stop;
  platform::StopSignals signals(stop);
  auto server = testsupport::HttpServer::start(
      [&statusFile](const testsupport::ServerRequest& request) {
        if (request.path() != "/api/status") return testsupport::ServerResponse::json(200, R"({"ok":true})");
        auto status = platform::readFile(statusFile);
        if (!status || !status->exists) {
          return testsupport::ServerResponse::json(500, R"({"error":"no status.json"})");
        }
        return testsupport::ServerResponse::json(200, status->bytes);
      },
      "127.0.0.1:18090");
  if (!server) {
    std::fprintf(stderr, "scripted daemon: %s\n", server.error().text().c_str());
    return 1;
  }
  testsupport::waitForStop(stop.get_token());
  return 0;
}
