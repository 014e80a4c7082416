#include "bench/chaos_rig.h"

#include <algorithm>
#include <random>

#include "base/strings.h"
#include "client/programs/programs.h"
#include "net/http_server.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "standins/controlplane/controlplane.h"
#include "standins/echo/echo.h"
#include "standins/relay/relay.h"
#include "tests/e2e/daemon_harness.h"
#include "tests/e2e/program.h"

namespace tarnel::chaos {

namespace {

constexpr char kPassword[] = "chaos-password";

int portOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// The answer against what was sent: every byte back in its place, none wrong or extra.
Exchange compare(const std::string& sent, const Result<std::string>& back) {
  Exchange e;
  e.sent = static_cast<std::int64_t>(sent.size());
  // A failed exchange leaves returned and wrongBytes at 0 and complete false, so it counts as cut
  // short, not wrong.
  if (!back) return e;
  e.returned = static_cast<std::int64_t>(back->size());
  const std::size_t common = std::min(sent.size(), back->size());
  for (std::size_t i = 0; i < common; ++i) {
    if (sent[i] == (*back)[i]) continue;
    // The offset is taken only while the count is still 0, so firstWrong keeps the earliest
    // mismatch.
    if (e.wrongBytes++ == 0) e.firstWrong = static_cast<std::int64_t>(i);
  }
  if (back->size() > sent.size()) {
    // Extra bytes begin at sent.size(). For 4 sent and 6 back with byte 2 differing, wrongBytes
    // ends at 3 and firstWrong stays 2.
    if (e.wrongBytes == 0) e.firstWrong = static_cast<std::int64_t>(sent.size());
    e.wrongBytes += static_cast<std::int64_t>(back->size() - sent.size());
  }
  // A short answer with no differing bytes has wrongBytes 0 but is still not complete.
  e.complete = back->size() == sent.size() && e.wrongBytes == 0;
  return e;
}

std::string engineName() { return programs::fileOf(programs::kEngine); }

// A public port below the system's range of ephemeral ports (from 32768 on Linux, 49152
// on Windows). While a killed engine's ports are unbound, any program on the machine
// may be handed one of those as its own, and a visitor would then talk to it: a port
// outside the range stays ours.
Result<int> fixedFreePort() {
  // The counter is static, so each call resumes after the port last handed out and no port is
  // given twice in one process.
  static int next = 21000;
  for (; next < 32000; ++next) {
    auto probe =
        net::HttpServer::start([](const net::ServerRequest&) { return net::ServerResponse{}; },
                                    "127.0.0.1:" + std::to_string(next));
    if (probe) return next++;
  }
  return Error("no free port from 21000 to 32000");
}

}  // namespace

struct Services::StandIns {
  std::unique_ptr<echo::EchoService> echo;
  std::unique_ptr<relay::Relay> relay;
  std::unique_ptr<controlplane::ControlPlane> controlPlane;
};

Services::~Services() = default;

Result<std::unique_ptr<Services>> Services::start(int tcp, int udp) {
  std::unique_ptr<Services> services(new Services());
  services->standIns_ = std::make_unique<StandIns>();
  StandIns& s = *services->standIns_;
  auto echo = echo::EchoService::start();
  if (!echo) return echo.error();
  s.echo = std::move(*echo);
  auto relay = relay::Relay::start({});
  if (!relay) return relay.error();
  s.relay = std::move(*relay);

  Json tunnels = Json::array();
  for (int i = 1; i <= tcp + udp; ++i) {
    // Ids run from 1 to tcp+udp, and the first tcp of them are TCP. With 15 and 5, ids 1 to 15 are
    // TCP and 16 to 20 are UDP.
    const bool isUdp = i > tcp;
    auto port = fixedFreePort();
    if (!port) return port.error();
    Tunnel t{"chaos-" + std::to_string(i), isUdp, "127.0.0.1:" + std::to_string(*port)};
    // local_addr points every tunnel at the echo service, so what a visitor sends to the public
    // port comes back.
    tunnels.push_back({{"id", i},
                       {"name", t.name},
                       {"proto", isUdp ? "udp" : "tcp"},
                       {"node_id", 1},
                       {"public_port", portOf(t.publicAddress)},
                       {"local_addr", isUdp ? s.echo->udpAddress() : s.echo->tcpAddress()}});
    services->tunnels_.push_back(std::move(t));
  }
  // No seeded token: every login issues a new one, so each login changes state.json.
  const Json seed = {
      {"nodes", {{{"id", 1}, {"host", "127.0.0.1"}, {"relay_addr", s.relay->address()}}}},
      {"accounts",
       {{{"account", Rig::kAccount}, {"password", kPassword}, {"quota", {{"name", "q-chaos"}}}, {"tunnels", tunnels}}}}};
  controlplane::Options options;
  options.seed = seed.dump();
  options.relay = s.relay->address();
  auto cp = controlplane::ControlPlane::start(options);
  if (!cp) return cp.error();
  s.controlPlane = std::move(*cp);
  services->controlPlaneUrl_ = s.controlPlane->baseUrl();
  return services;
}

Json Services::describe() const {
  Json tunnels = Json::array();
  for (const Tunnel& t : tunnels_) tunnels.push_back({{"name", t.name}, {"udp", t.udp}, {"public", t.publicAddress}});
  return {{"control_plane", controlPlaneUrl_}, {"tunnels", tunnels}};
}

Result<std::unique_ptr<Services>> Services::read(const std::string& file) {
  auto content = platform::readFile(file);
  if (!content) return content.error();
  if (!content->exists) return Error("no services file at " + file);
  auto parsed = jsonx::parse(content->bytes);
  const auto bad = [&] { return Error("not a services file: " + file); };
  // The shape is checked first, so the get<> calls below only meet the types they expect.
  if (!parsed || !parsed->is_object() || !(*parsed)["control_plane"].is_string() || !(*parsed)["tunnels"].is_array()) {
    return bad();
  }
  std::unique_ptr<Services> services(new Services());
  services->controlPlaneUrl_ = (*parsed)["control_plane"].get<std::string>();
  for (const Json& t : (*parsed)["tunnels"]) {
    if (!t.is_object() || !t["name"].is_string() || !t["udp"].is_boolean() || !t["public"].is_string()) return bad();
    services->tunnels_.push_back({t["name"].get<std::string>(), t["udp"].get<bool>(), t["public"].get<std::string>()});
  }
  return services;
}

Result<std::unique_ptr<Rig>> Rig::start(int tcp, int udp, const std::string& dir) {
  std::unique_ptr<Rig> rig(new Rig());
  if (auto file = platform::getEnv(kServicesVariable); file && !file->empty()) {
    auto services = Services::read(*file);
    if (!services) return services.error();
    const auto& tunnels = (*services)->tunnels();
    const auto udpCount = std::count_if(tunnels.begin(), tunnels.end(), [](const Tunnel& t) { return t.udp; });
    // The file's tunnels must match both counts exactly, because a run addresses its tunnels by
    // kind.
    if (udpCount != udp || static_cast<int>(tunnels.size()) - udpCount != tcp) {
      return Error(strprintf("the services in %s have %d TCP and %d UDP tunnels; this run needs %d and %d", file->c_str(),
                             static_cast<int>(tunnels.size() - udpCount), static_cast<int>(udpCount), tcp, udp));
    }
    rig->services_ = std::move(*services);
  } else {
    auto services = Services::start(tcp, udp);
    if (!services) return services.error();
    rig->services_ = std::move(*services);
  }
  rig->dir_ = dir;
  rig->statePath_ = platform::joinPath(dir, "state.json");
  rig->logPath_ = platform::joinPath(dir, "daemon.log");
  return rig;
}

Rig::~Rig() {
  stopDaemon();
}

Status Rig::startDaemon(bool login) {
  // Joins any earlier waiter first, since assigning a new thread to a joinable std::thread would
  // terminate the program.
  forgetDaemon();
  const std::string ui = e2e::freeAddress();
  {
    // uiUrl reads ui_ under the same lock, so callers on other threads see either the old address
    // or the new one.
    std::lock_guard lock(uiMu_);
    ui_ = ui;
  }
  platform::SpawnOptions options;
  options.program = e2e::built("client", "tarneld");
  options.args = {"-server", controlPlaneUrl(), "-state", statePath_, "-gost", e2e::built("standins/engine", "gost"),
                  "-local-api", e2e::freeAddress(), "-ui", ui};
  // Without these arguments the daemon starts on whatever state.json already holds.
  if (login) options.args.insert(options.args.end(), {"-account", kAccount, "-password", kPassword});
  options.hidden = true;
  options.endsWithUs = true;  // a run that is stopped leaves no daemon behind
  options.outputFile = logPath_;
  auto spawned = platform::spawn(options);
  if (!spawned) return spawned.error();
  daemon_ = std::move(*spawned);
  // Both flags are reset before the waiter starts, so a fast exit of the new daemon is still
  // reported.
  daemonEnded_ = false;
  stopping_ = false;
  // The waiter holds its own reference to the process, apart from daemon_.
  waiter_ = std::thread([this, process = daemon_] {
    auto code = process->wait();
    daemonExitCode_ = code ? *code : -1;
    // An end that follows a kill or stop sets stopping_ first and so is not recorded as the daemon
    // ending by itself.
    if (!stopping_) daemonEnded_ = true;
  });
  return {};
}

std::string Rig::uiUrl() const {
  std::lock_guard lock(uiMu_);
  return "http://" + ui_;
}

// Gives 0 while no daemon runs.
int Rig::daemonPid() const { return daemon_ ? daemon_->pid() : 0; }

std::vector<platform::ChildProcess> Rig::engines() const {
  std::vector<platform::ChildProcess> found;
  if (!daemon_) return found;
  for (auto& child : platform::childProcesses(daemon_->pid())) {
    // POSIX cuts the name to 15 characters; "gost" is short enough either way.
    if (child.name == engineName()) found.push_back(child);
  }
  return found;
}

std::vector<platform::ChildProcess> Rig::killDaemon() {
  if (!daemon_) return {};
  stopping_ = true;
  // The engines are listed before the kill, while the daemon's pid still has them as children.
  auto engines = this->engines();
  (void)daemon_->kill();
  forgetDaemon();
  return engines;
}

void Rig::stopDaemon() {
  if (!daemon_) return;
  stopping_ = true;
  // Where Ctrl+C cannot be sent, the engine's job object ends it with the daemon.
  if (!platform::sendInterrupt(daemon_->pid())) (void)daemon_->kill();
  forgetDaemon();
}

void Rig::forgetDaemon() {
  // Joining waits until the process has actually exited, so killDaemon and stopDaemon return only
  // after the daemon is gone.
  if (waiter_.joinable()) waiter_.join();
  daemon_.reset();
}

Json Rig::admin(const std::string& method, const std::string& path, const std::string& body) {
  auto answer =
      http_->send({method, controlPlaneUrl() + path, {{"Content-Type", "application/json"}}, body});
  // A failed request, a status other than 200 or unparsable JSON all give a null Json.
  if (!answer || answer->status != 200) return Json();
  auto parsed = jsonx::parse(answer->body);
  return parsed ? *parsed : Json();
}

Json Rig::status() {
  auto answer = http_->send({"GET", uiUrl() + "/api/status", {}, ""});
  if (!answer || answer->status != 200) return Json();
  auto parsed = jsonx::parse(answer->body);
  return parsed ? *parsed : Json();
}

bool Rig::allRunning() {
  const Json s = status();
  // value() falls back to false when a key is missing, so a partial status counts as not running.
  if (!s.is_object() || s.value("gost_running", false) != true || s.value("logged_in", false) != true) return false;
  const Json& list = s["tunnels"];
  // The list must have exactly as many entries as the configured tunnels, so a missing tunnel is
  // not overlooked.
  if (!list.is_array() || list.size() != tunnels().size()) return false;
  return std::all_of(list.begin(), list.end(), [](const Json& t) { return t.value("status", "") == "running"; });
}

Status Rig::login() {
  const Json body = {{"account", kAccount}, {"password", kPassword}};
  auto answer =
      http_->send({"POST", uiUrl() + "/api/login", {{"Content-Type", "application/json"}}, body.dump()});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error("login: HTTP " + std::to_string(answer->status) + " " + answer->body);
  return {};
}

void Rig::refresh() { (void)http_->send({"POST", uiUrl() + "/api/refresh", {}, ""}); }

bool Rig::tokenValid(const std::string& token) {
  auto answer = http_->send({"GET", controlPlaneUrl() + "/api/v1/client/config", {{"Authorization", "Bearer " + token}}, ""});
  return answer && answer->status == 200;
}

Exchange Rig::exchange(const Tunnel& tunnel, std::size_t bytes, std::chrono::milliseconds timeout) {
  // Fresh bytes every time: a tunnel that handed back another visitor's data would
  // go unseen with one fixed payload.
  std::mt19937_64 random(payloadSeed_.fetch_add(1));
  std::string payload(bytes, '\0');
  for (char& c : payload) c = static_cast<char>(random());
  if (tunnel.udp) return compare(payload, echo::udpExchange(tunnel.publicAddress, payload, 1024, timeout));
  return compare(payload, echo::tcpExchange(tunnel.publicAddress, payload, timeout));
}

}  // namespace tarnel::chaos
