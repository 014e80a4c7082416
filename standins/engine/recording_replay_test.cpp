// Replays what the real engine (gost 3.3.0) answered, row by row, against the stand-in:
// testdata/gost-3.3.0-api.jsonl, recorded on loopback with a relay and an echo target
// (its README is in the shared engine folder). Each request row is sent as recorded,
// and the status, the answer's members, the refusal's code and message and, where
// the engine's answer does not depend on timing, the data are compared. What happened
// between requests (traffic, a restart) is done here as the rows tell it.
//
// Ports differ from run to run: the recording's relay, target, public and API ports
// are mapped to ours as they first appear. Times are compared for their presence only,
// and a service's state and events by what the engine's answers show of them: the
// three events of its start, then, while its bind fails, "failed" and "ready" by turns.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "standins/echo/echo.h"
#include "standins/engine/engine.h"
#include "standins/engine/test_api.h"
#include "standins/engine/test_net.h"

namespace tarnel::engine {

std::string_view gostRecording();  // the recording, compiled in

namespace {

using namespace test_api;
using namespace std::chrono_literals;
using test_net::canConnect;
using test_net::eventually;
using test_net::freePort;
using test_net::loopback;

constexpr char kRecordedLogin[] = "tarnel:s3cret";

int portOf(const std::string& address) {
  const auto colon = address.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
}

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  if (object.is_object()) {
    for (const auto& [key, value] : object.items()) keys.insert(key);
  }
  return keys;
}

std::string joined(const std::set<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
  return "{" + out + "}";
}

// Where the recording's ports stand in our run.
class PortMap {
 public:
  void set(int recorded, int ours) { ports_[recorded] = ours; }
  bool knows(int recorded) const { return ports_.contains(recorded); }

  // Every ":PORT" of a known port in the strings of `value`, replaced by ours.
  Json apply(Json value) const {
    if (value.is_string()) return replaceIn(value.get<std::string>());
    if (value.is_structured()) {
      for (auto& item : value) item = apply(std::move(item));
    }
    return value;
  }

 private:
  std::string replaceIn(const std::string& text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t digits = i + 1;
      while (text[i] == ':' && digits < text.size() &&
             std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
      }
      if (digits > i + 1 && knows(std::stoi(text.substr(i + 1, digits - i - 1)))) {
        out += ":" + std::to_string(ports_.at(std::stoi(text.substr(i + 1, digits - i - 1))));
        i = digits;
      } else {
        out += text[i++];
      }
    }
    return out;
  }
  std::map<int, int> ports_;
};

class RecordingReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    workDir_ = platform::joinPath(
        platform::tempDir(), "gost-replay-" + platform::sha256Hex(platform::randomBytes(8)).substr(0, 12));
    ASSERT_TRUE(platform::createDirectories(workDir_, 0700).ok()) << workDir_;
    auto echo = echo::EchoService::start();
    ASSERT_TRUE(echo.ok()) << echo.error().text();
    echo_ = std::move(*echo);
    auto relay = relay::Relay::start({"127.0.0.1:0"});
    ASSERT_TRUE(relay.ok()) << relay.error().text();
    relay_ = std::move(*relay);
    startEngine();
  }

  void TearDown() override {
    engine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(std::u8string(workDir_.begin(), workDir_.end())),
                                ignored);
  }

  void startEngine() {
    Options options{*parseApiAddress(std::string(kRecordedLogin) + "@127.0.0.1:0"),
                    [this](const std::string& line) {
                      std::lock_guard lock(logMu_);
                      log_ += line + "\n";
                    }};
    options.workDir = workDir_;
    auto engine = Engine::start(options);
    ASSERT_TRUE(engine.ok()) << engine.error().text();
    engine_ = std::move(*engine);
  }

  std::string engineLog() {
    std::lock_guard lock(logMu_);
    return log_;
  }

  // The recording's ports in a request body, by what they are: the first relay of a
  // chain is our relay, a later one a port where nothing listens; a forwarder's node is
  // our echo service; a service's own addr gets a free port of ours.
  void learnPorts(const std::string& path, const Json& body) {
    if (!body.is_object()) return;
    auto learn = [&](const Json& addr, const std::function<int()>& ours) {
      if (!addr.is_string()) return;
      const int recorded = portOf(addr.get<std::string>());
      if (recorded > 0 && !ports_.knows(recorded)) ports_.set(recorded, ours());
    };
    if (path == "/config/chains") {
      for (const Json& hop : body.value("hops", Json::array())) {
        for (const Json& node : hop.value("nodes", Json::array())) {
          learn(node.value("addr", Json()),
                [&] { return sawRelay_++ == 0 ? portOf(relay_->address()) : freePort(); });
        }
      }
    }
    if (path == "/config/services" && body.contains("addr")) {
      learn(body["addr"], [] { return freePort(); });
      publicPorts_[body.value("name", "")] = portOf(ports_.apply(body["addr"]));
      for (const Json& node : body.value("forwarder", Json::object()).value("nodes", Json::array())) {
        learn(node.value("addr", Json()), [&] { return portOf(echo_->tcpAddress()); });
      }
    }
  }

  std::string publicAddress(const std::string& service) { return loopback(publicPorts_.at(service)); }

  // Waits until the relay holds the service's public port, without a connection to it
  // (which the service's statistics would count).
  bool bound(const std::string& service) {
    const std::string line = "bound tcp port " + std::to_string(publicPorts_.at(service)) + " ";
    return eventually([&] { return engineLog().find(line) != std::string::npos; });
  }

  Json readService(const std::string& name) {
    return send(engine_->address(), basic(kRecordedLogin), "GET", "/config/services/" + name).json()["data"];
  }

  // Compares our answer with the row's; empty when they agree.
  std::string difference(const Json& row, const Reply& got) {
    if (got.status != row["status"])
      return "status " + std::to_string(got.status) + ", recorded " + row["status"].dump();
    const Json& answer = row["answer"];
    if (answer.is_string()) {
      return got.body == answer.get<std::string>() ? ""
                                                   : "answer " + got.body + ", recorded " + answer.dump();
    }
    const Json ours = got.json();
    const Json want = ports_.apply(answer);
    if (keysOf(ours) != keysOf(want))
      return "members " + joined(keysOf(ours)) + ", recorded " + joined(keysOf(want));
    for (const char* key : {"code", "msg"}) {
      if (want.contains(key) && ours[key] != want[key])
        return std::string(key) + " " + ours[key].dump() + ", recorded " + want[key].dump();
    }
    // Besides the refusals, every answer here is a read: "data", or the whole configuration.
    return compareValues(want, ours, "");
  }

  // Deep comparison; a service object (one with "status.createTime") by its own rules.
  std::string compareValues(const Json& want, const Json& got, const std::string& where) {
    if (want.is_object() && want.contains("status") && want["status"].contains("createTime")) {
      return compareService(want, got, where);
    }
    if (want.is_object()) {
      if (!got.is_object() || keysOf(got) != keysOf(want)) {
        return where + ": members " + joined(keysOf(got)) + ", recorded " + joined(keysOf(want));
      }
      for (const auto& [key, value] : want.items()) {
        if (auto d = compareValues(value, got[key], where + "." + key); !d.empty()) return d;
      }
      return "";
    }
    if (want.is_array()) {
      if (!got.is_array() || got.size() != want.size())
        return where + ": " + got.dump() + ", recorded " + want.dump();
      for (std::size_t i = 0; i < want.size(); ++i) {
        if (auto d = compareValues(want[i], got[i], where + "[" + std::to_string(i) + "]"); !d.empty())
          return d;
      }
      return "";
    }
    return want == got ? "" : where + ": " + got.dump() + ", recorded " + want.dump();
  }

  std::string compareService(const Json& want, const Json& got, const std::string& where) {
    Json wantRest = want, gotRest = got;
    wantRest.erase("status");
    if (gotRest.is_object()) gotRest.erase("status");
    if (auto d = compareValues(wantRest, gotRest, where); !d.empty()) return d;
    const Json& ws = want["status"];
    const Json gs = got.value("status", Json());
    if (keysOf(gs) != keysOf(ws))
      return where + ".status: members " + joined(keysOf(gs)) + ", recorded " + joined(keysOf(ws));
    for (const char* key : {"quotas", "stats"}) {
      if (!ws.contains(key)) continue;
      if (auto d = compareValues(ws[key], gs[key], where + ".status." + key); !d.empty()) return d;
    }
    if (!gs["createTime"].is_number_integer())
      return where + ".status.createTime: " + gs["createTime"].dump();

    std::vector<std::string> wantEvents, gotEvents;
    for (const Json& e : ws["events"]) wantEvents.push_back(e["msg"]);
    for (const Json& e : gs["events"]) {
      if (!e.is_object() || !e["time"].is_number_integer() || !e["msg"].is_string()) {
        return where + ".status.events: " + e.dump();
      }
      gotEvents.push_back(e["msg"]);
    }
    const std::string events =
        where + ".status.events " + gs["events"].dump() + ", recorded " + ws["events"].dump();
    // The start: running, ready, listening on the addr.
    if (gotEvents.size() < 3 || !std::equal(wantEvents.begin(), wantEvents.begin() + 3, gotEvents.begin()))
      return events;
    const std::string name = want["name"], failed = "service " + name + " is failed",
                      ready = "service " + name + " is ready";
    const bool recordedFailing = std::find(wantEvents.begin(), wantEvents.end(), failed) != wantEvents.end();
    const bool binds = !want["addr"].get<std::string>().starts_with(":");
    if (!recordedFailing && binds) {
      // A service that binds stays as it started.
      if (gotEvents != wantEvents || gs["state"] != "ready") return events + ", state " + gs["state"].dump();
      return "";
    }
    // While its bind fails: failed, ready (the next try), failed, ... and the state of
    // the last event. Whether the first failure has come yet, the engine's own answers
    // show both ways, but where it recorded one, one must come.
    for (std::size_t i = 3; i < gotEvents.size(); ++i) {
      if (gotEvents[i] != ((i - 3) % 2 == 0 ? failed : ready)) return events;
    }
    const bool gotFailing = gotEvents.size() > 3;
    if (recordedFailing && !gotFailing) return events;
    const std::string state = !gotFailing || gotEvents.back() == ready ? "ready" : "failed";
    if (gs["state"] != state)
      return where + ".status.state " + gs["state"].dump() + " after " + gotEvents.back();
    return "";
  }

  // Sends the row's request and compares; a read is asked again while it differs (the
  // engine's counters and states settle a moment after the traffic that moves them).
  void replay(const Json& row) {
    const std::string method = row["method"], path = row["path"];
    Json body = row["body"];
    learnPorts(path, body);
    const std::string text = body.is_null()     ? ""
                             : body.is_string() ? body.get<std::string>()
                                                : ports_.apply(body).dump();
    const std::string authorization = row["auth"].is_null() ? "" : basic(row["auth"].get<std::string>());
    const std::string what =
        "step " + row["step"].dump() + " (" + row["note"].get<std::string>() + "): " + method + " " + path;
    if (path == "/config") ports_.set(portOf(row["answer"]["api"]["addr"]), portOf(engine_->address()));

    std::string diff;
    const auto settled = [&] {
      diff = difference(row, send(engine_->address(), authorization, method, path, text));
      return diff.empty();
    };
    if (method == "GET" ? !eventually(settled, 10s) : !settled()) ADD_FAILURE() << what << ": " << diff;
  }

  std::unique_ptr<echo::EchoService> echo_;
  std::unique_ptr<relay::Relay> relay_;
  std::unique_ptr<Engine> engine_;
  std::string workDir_;
  PortMap ports_;
  int sawRelay_ = 0;
  std::map<std::string, int> publicPorts_;  // service name -> our public port
  std::mutex logMu_;
  std::string log_;
};

TEST_F(RecordingReplay, EveryRowIsAnsweredAsTheEngineAnsweredIt) {
  // What happened between requests, as the rows (and one note) tell it, in order.
  const std::string payload5000 = echo::randomPayload(5000), payload3000 = echo::randomPayload(3000);
  const std::vector<std::pair<std::string, std::function<void()>>> traffic = {
      {"5000 bytes through the public port came back",
       [&] {
         ASSERT_TRUE(bound("tcp-1")) << engineLog();
         auto back = echo::tcpExchange(publicAddress("tcp-1"), payload5000);
         ASSERT_TRUE(back.ok()) << back.error().text();
         EXPECT_TRUE(*back == payload5000) << back->size() << " bytes back";
       }},
      {"a connection to the public port of the port-alone service: refused",
       [&] {
         // Refused for good, not merely before a first bind: once the bind has failed.
         ASSERT_TRUE(eventually([&] { return readService("portonly-1")["status"]["state"] == "failed"; }));
         EXPECT_FALSE(canConnect(publicAddress("portonly-1")));
       }},
  };
  std::size_t nextTraffic = 0;
  int rows = 0;
  for (std::string_view rest = gostRecording(); !rest.empty();) {
    const auto eol = rest.find('\n');
    const std::string line(rest.substr(0, eol));
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (line.empty()) continue;
    const Json row = Json::parse(line);
    ++rows;
    SCOPED_TRACE("step " + row["step"].dump());
    if (row["step"] == "traffic") {
      ASSERT_LT(nextTraffic, traffic.size()) << "a traffic row this test does not know: " << row["note"];
      ASSERT_EQ(row["note"].get<std::string>().rfind(traffic[nextTraffic].first, 0), 0u) << row["note"];
      traffic[nextTraffic++].second();
      continue;
    }
    if (row["step"] == "restart") {
      engine_.reset();  // stopped cleanly, which keeps the quota counts as a kill a second later would
      startEngine();
      continue;
    }
    // "statistics after 3000 bytes": 3000 bytes each way through the service with statistics.
    if (row["step"] == 48) {
      ASSERT_TRUE(bound("stats-1")) << engineLog();
      auto back = echo::tcpExchange(publicAddress("stats-1"), payload3000);
      ASSERT_TRUE(back.ok() && *back == payload3000);
    }
    replay(row);
  }
  EXPECT_EQ(nextTraffic, traffic.size());
  EXPECT_GT(rows, 0);
  if (HasFailure()) ADD_FAILURE() << "the engine's log:\n" << engineLog();
}

}  // namespace
}  // namespace tarnel::engine
