#include "tests/e2e/daemon_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "base/base64.h"
#include "base/time.h"
#include "client/gostx/gostx.h"
#include "client/gostx/texts.h"
#include "net/http_server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"

namespace tarnel::e2e {

using namespace std::chrono_literals;

// Never the same address twice in one test program: the probe is closed again at once,
// so the system may offer the port it just freed to the next call, and a daemon given
// that port twice could not start its engine.
std::string freeAddress() {
  // Shared by every harness and thread of the test program, so the set of addresses given out
  // lasts for the whole run.
  static std::mutex mu;
  static std::set<std::string> given;
  std::lock_guard lock(mu);
  for (;;) {
    // A throwaway server started only to learn an address it could listen on; the loop repeats
    // until that address is one not yet given.
    auto probe = net::HttpServer::start([](const net::ServerRequest&) { return net::ServerResponse{}; });
    std::string address = (*probe)->address();
    (*probe)->stop();
    if (given.insert(address).second) return address;
  }
}

namespace {

// The fixed text of the engine-started log entry before its %d, that is, what precedes the pid in
// the daemon's output.
std::string beforePid() {
  const std::string entry = gostx::texts::kLogStarted;
  return entry.substr(0, entry.find("%d"));
}

int pidAt(const std::string& output, std::size_t at) {
  // atoi reads the digits right after that text and stops at the first non-digit; no match gives
  // 0.
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + beforePid().size());
}

}  // namespace

int enginePidIn(const std::string& output) {
  return pidAt(output, output.find(beforePid()));
}

int latestEnginePidIn(const std::string& output) {
  // Searching from the end picks the newest start, so after the engine is killed and replaced this
  // gives the replacement's pid.
  return pidAt(output, output.rfind(beforePid()));
}

DaemonHarness::~DaemonHarness() {
  stopDaemon();
}

Status DaemonHarness::startControlPlane(const std::string& seed, const std::string& relay) {
  controlplane::Options options;
  options.seed = seed;
  options.relay = relay;
  auto cp = controlplane::ControlPlane::start(options);
  if (!cp) return cp.error();
  cp_ = std::move(*cp);
  return {};
}

Status DaemonHarness::startDaemon(const std::string& dir, const std::string& account,
                                  const std::string& token, const std::string& engineApi,
                                  const Engine& engine) {
  const std::string home = freshDir(dir);
  statePath_ = home + "/state.json";
  const Json state = {{"server", cp_->baseUrl()}, {"token", token}, {"phone", account}};
  // The state file holds the login token, so it is written readable and writable by its owner
  // only.
  if (auto s = platform::writeFile(statePath_, state.dump(), 0600); !s) return s;
  ui_ = freeAddress();
  daemon_ =
      Program::start(built("client", "tarneld"), {"-state", statePath_, "-gost", engine.path, "-local-api",
                                                  engineApi.empty() ? freeAddress() : engineApi, "-ui", ui_});
  // Success only means the process was spawned; the daemon may not answer yet.
  if (!daemon_) return Error("tarneld did not start");
  return {};
}

// Where Ctrl+C cannot be sent, the engine ends with its daemon anyway.
void DaemonHarness::stopDaemon() {
  if (daemon_ && !daemon_->waited() && platform::sendInterrupt(daemon_->pid())) daemon_->wait();
}

Json DaemonHarness::admin(const std::string& method, const std::string& path, const std::string& body) {
  auto answer = http_->send({method, cp_->baseUrl() + path, {{"Content-Type", "application/json"}}, body});
  // A non-fatal test failure naming the path; the caller still gets null Json and goes on.
  EXPECT_TRUE(answer.ok() && answer->status == 200) << path;
  if (!answer) return Json();
  auto parsed = jsonx::parse(answer->body);
  return parsed ? *parsed : Json();
}

Json DaemonHarness::status() {
  auto answer = http_->send({"GET", "http://" + ui_ + "/api/status", {}, ""});
  // No test failure here: status is polled while the daemon is still starting or between states.
  if (!answer || answer->status != 200) return Json();
  auto parsed = jsonx::parse(answer->body);
  return parsed ? *parsed : Json();
}

void DaemonHarness::refresh() {
  (void)http_->send({"POST", "http://" + ui_ + "/api/refresh", {}, ""});
}

// A cycle under way when the wake-up comes may end first; only one that began after it
// counts, and a cycle's "last_sync" is when it began.
bool DaemonHarness::cycle() {
  // Taken before the wake-up, so a cycle whose last_sync is at or after this began since it was
  // asked for; with asked at 100.5 s, a last_sync of 100.4 s is the cycle already under way and is
  // waited out.
  const Time asked = platform::nowLocal();
  refresh();
  return eventually(
      [&] {
        const Json s = status();
        if (!s.is_object() || !s["last_sync"].is_string()) return false;
        auto began = parseRfc3339(s["last_sync"].get<std::string>());
        return began &&
               std::pair(began->unixSeconds, began->nanos) >= std::pair(asked.unixSeconds, asked.nanos);
      },
      std::chrono::minutes(1));
}

bool DaemonHarness::tunnelStatus(const std::string& name, const std::string& wanted) {
  const Json t = tunnel(name);
  return t.is_object() && t["status"] == wanted;
}

Json DaemonHarness::tunnel(const std::string& name) {
  Json s = status();
  if (!s.is_object() || !s["tunnels"].is_array()) return Json();
  for (const Json& t : s["tunnels"]) {
    if (t["name"] == name) return t;
  }
  return Json();
}

Json DaemonHarness::engineServices() {
  auto file = platform::readFile(platform::joinPath(platform::dirName(statePath_), gostx::kApiConfigFile));
  if (!file || !file->exists) return Json();
  auto config = jsonx::parse(file->bytes);
  // The file is the daemon's own, in the shape the engine reads.
  const Json api = config ? config->value("api", Json::object()) : Json::object();
  const Json auth = api.value("auth", Json::object());
  // Basic authentication of "username:password"; a missing field gives an empty part.
  const std::string login = auth.value("username", "") + ":" + auth.value("password", "");
  auto answer = http_->send({"GET",
                             "http://" + api.value("addr", "") + "/config/services",
                             {{"Authorization", "Basic " + base64Encode(login)}},
                             ""});
  if (!answer || answer->status != 200) return Json();
  auto parsed = jsonx::parse(answer->body);
  if (!parsed || !parsed->is_object() || !(*parsed)["data"].is_object()) return Json();
  const Json list = (*parsed)["data"]["list"];
  return list.is_null() ? Json::array() : list;  // the engine lists none as null
}

Json DaemonHarness::engineService(const std::string& name) {
  const Json services = engineServices();
  if (!services.is_array()) return Json();
  for (const Json& s : services) {
    if (s.is_object() && s.value("name", "") == name) return s;
  }
  return Json();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last try after the deadline, so a limit of zero still checks once and a condition that
  // turns true at the very end counts.
  return condition();
}

}  // namespace tarnel::e2e
