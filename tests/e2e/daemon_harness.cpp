#include "tests/e2e/daemon_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "client/gostx/texts.h"
#include "net/http_server.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace tarnel::e2e {

using namespace std::chrono_literals;

// Never the same address twice in one test program: the probe is closed again at once,
// so the system may offer the port it just freed to the next call, and a daemon given
// that port twice could not start its engine.
std::string freeAddress() {
  static std::mutex mu;
  static std::set<std::string> given;
  std::lock_guard lock(mu);
  for (;;) {
    auto probe = net::HttpServer::start([](const net::ServerRequest&) { return net::ServerResponse{}; });
    std::string address = (*probe)->address();
    (*probe)->stop();
    if (given.insert(address).second) return address;
  }
}

int enginePidIn(const std::string& output) {
  const std::string entry = gostx::texts::kLogStarted;
  const std::string beforePid = entry.substr(0, entry.find("%d"));
  const std::size_t at = output.find(beforePid);
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + beforePid.size());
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

Status DaemonHarness::startDaemon(const std::string& dir, const std::string& account, const std::string& token,
                                  const std::string& engineApi) {
  const std::string home = freshDir(dir);
  statePath_ = home + "/state.json";
  const Json state = {{"server", cp_->baseUrl()}, {"token", token}, {"phone", account}};
  if (auto s = platform::writeFile(statePath_, state.dump(), 0600); !s) return s;
  ui_ = freeAddress();
  daemon_ = Program::start(built("client", "tarneld"), {"-state", statePath_, "-gost", built("standins/engine", "gost"),
                                                        "-local-api", engineApi.empty() ? freeAddress() : engineApi, "-ui", ui_});
  if (!daemon_) return Error("tarneld did not start");
  return {};
}

// Where Ctrl+C cannot be sent, the engine ends with its daemon anyway.
void DaemonHarness::stopDaemon() {
  if (daemon_ && !daemon_->waited() && platform::sendInterrupt(daemon_->pid())) daemon_->wait();
}

Json DaemonHarness::admin(const std::string& method, const std::string& path, const std::string& body) {
  auto answer = http_->send({method, cp_->baseUrl() + path, {{"Content-Type", "application/json"}}, body});
  EXPECT_TRUE(answer.ok() && answer->status == 200) << path;
  if (!answer) return Json();
  auto parsed = jsonx::parse(answer->body);
  return parsed ? *parsed : Json();
}

Json DaemonHarness::status() {
  auto answer = http_->send({"GET", "http://" + ui_ + "/api/status", {}, ""});
  if (!answer || answer->status != 200) return Json();
  auto parsed = jsonx::parse(answer->body);
  return parsed ? *parsed : Json();
}

void DaemonHarness::refresh() {
  (void)http_->send({"POST", "http://" + ui_ + "/api/refresh", {}, ""});
}

bool DaemonHarness::tunnelStatus(const std::string& name, const std::string& wanted) {
  Json s = status();
  if (!s.is_object() || !s["tunnels"].is_array()) return false;
  for (const Json& t : s["tunnels"]) {
    if (t["name"] == name) return t["status"] == wanted;
  }
  return false;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

}  // namespace tarnel::e2e
