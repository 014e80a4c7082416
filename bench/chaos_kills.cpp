// Crash during save: the daemon is killed (SIGKILL / TerminateProcess) at a random
// moment while logins through its local API and traffic reports make it save
// state.json, again and again; after each kill the file must be whole.
//   chaos_kills [kills] [longest wait in ms]      (default 1000 kills, 1500 ms)
// Each run starts the daemon on the file the last one left, waits a random time from 0
// to the longest wait (start-up, which saves too, included) and kills it. Then
// state.json must read as the daemon reads it, be no older than what the last check
// saw, keep the fingerprint, server and account, and hold a token the control plane
// accepts: the content of one finished save, the last one or the one before it.
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "base/strings.h"
#include "bench/chaos_rig.h"
#include "client/state/state.h"
#include "platform/args.h"
#include "platform/files.h"
#include "tests/e2e/program.h"

namespace tarnel::chaos {
namespace {

using namespace std::chrono_literals;

bool notOlder(const Time& now, const Time& before) {
  return now.unixSeconds > before.unixSeconds || (now.unixSeconds == before.unixSeconds && now.nanos >= before.nanos);
}

struct Figures {
  int kills = 0, unreadable = 0, wrongContent = 0, changed = 0, unfinishedSaves = 0, enginesLeft = 0;
  std::atomic<int> logins{0}, exchanges{0};
};

class KillLoop {
 public:
  KillLoop(Rig& rig, int kills, int longestWaitMs) : rig_(rig), kills_(kills), dice_(std::random_device{}()),
                                                     wait_(0, longestWaitMs) {}

  int run() {
    // The first run logs in with the password, so the file holds a token from then on.
    if (Status s = rig_.startDaemon(true); !s) return fail("the daemon did not start: " + s.error().text());
    for (int i = 0; i < 600 && !rig_.allRunning(); ++i) std::this_thread::sleep_for(100ms);
    if (!rig_.allRunning()) return fail("the tunnel never ran; see " + rig_.daemonLog());
    auto first = state::Load(rig_.statePath());
    if (!first || first->Token.empty()) return fail("no token in state.json after the first login");
    last_ = *first;
    lastBytes_ = readBytes();

    for (int i = 1; i <= kills_; ++i) {
      if (i > 1) {
        if (Status s = rig_.startDaemon(false); !s) return fail("the daemon did not start: " + s.error().text());
      }
      killAtRandom();
      check(i);
      if (i % 100 == 0) {
        std::printf("%d kills: %d unreadable, %d with wrong content\n", i, figures_.unreadable, figures_.wrongContent);
        std::fflush(stdout);
      }
    }
    print();
    return figures_.unreadable + figures_.wrongContent + figures_.enginesLeft == 0 ? 0 : 1;
  }

 private:
  static int fail(const std::string& why) {
    std::fprintf(stderr, "chaos_kills: %s\n", why.c_str());
    return 1;
  }

  std::string readBytes() {
    auto file = platform::readFile(rig_.statePath());
    return file && file->exists ? file->bytes : "";
  }

  // Logins and traffic reports on two threads until the kill: each makes a save.
  void killAtRandom() {
    std::stop_source stop;
    std::jthread logins([&, token = stop.get_token()] {
      while (!token.stop_requested()) {
        if (rig_.login()) {
          ++figures_.logins;
        } else {
          std::this_thread::sleep_for(5ms);  // not up yet, or busy with a login
        }
      }
    });
    std::jthread reports([&, token = stop.get_token()] {
      while (!token.stop_requested()) {
        if (rig_.exchange(rig_.tunnels().front(), 4096, 2s).complete) {
          ++figures_.exchanges;
        } else {
          std::this_thread::sleep_for(5ms);
        }
        rig_.refresh();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_(dice_)));
    const auto engines = rig_.killDaemon();
    ++figures_.kills;
    stop.request_stop();
    logins.join();
    reports.join();
    // The engine ends with its daemon, however the daemon ends.
    for (const auto& engine : engines) {
      for (int i = 0; i < 100 && platform::processAlive(engine.pid); ++i) std::this_thread::sleep_for(50ms);
      if (platform::processAlive(engine.pid)) {
        ++figures_.enginesLeft;
        (void)platform::killProcess(engine.pid);
      }
    }
  }

  void check(int kill) {
    if (auto tmp = platform::readFile(rig_.statePath() + ".tmp"); tmp && tmp->exists) ++figures_.unfinishedSaves;
    const std::string bytes = readBytes();
    auto loaded = state::Load(rig_.statePath());
    if (bytes.empty() || !jsonx::parse(bytes) || !loaded) {
      ++figures_.unreadable;
      std::printf("kill %d: state.json unreadable: %s\n", kill, loaded ? "empty or not JSON" : loaded.error().text().c_str());
      return;
    }
    std::string wrong;
    if (!notOlder(loaded->UpdatedAt, last_.UpdatedAt)) wrong = "older than the content before";
    if (loaded->Fingerprint != last_.Fingerprint) wrong = "another fingerprint";
    if (loaded->Server != last_.Server || loaded->Phone != last_.Phone) wrong = "another server or account";
    if (loaded->Token.empty() || !rig_.tokenValid(loaded->Token)) wrong = "a token the control plane does not know";
    if (!wrong.empty()) {
      ++figures_.wrongContent;
      std::printf("kill %d: state.json holds %s:\n%s\n", kill, wrong.c_str(), bytes.c_str());
      return;
    }
    if (bytes != lastBytes_) ++figures_.changed;
    last_ = std::move(*loaded);
    lastBytes_ = bytes;
  }

  void print() {
    std::printf("== crash during save: %d kills of the daemon at 0 to %d ms after its start\n", figures_.kills,
                wait_.b());
    std::printf("   state.json unreadable after a kill      %d\n", figures_.unreadable);
    std::printf("   state.json with other content           %d\n", figures_.wrongContent);
    std::printf("   kills that found a save unfinished      %d (state.json.tmp left behind)\n", figures_.unfinishedSaves);
    std::printf("   kills after which state.json changed    %d\n", figures_.changed);
    std::printf("   engines left running after a kill       %d\n", figures_.enginesLeft);
    std::printf("   logins and traffic exchanges meanwhile  %d and %d\n", figures_.logins.load(),
                figures_.exchanges.load());
    std::fflush(stdout);
  }

  Rig& rig_;
  int kills_;
  std::mt19937 dice_;
  std::uniform_int_distribution<int> wait_;
  Figures figures_;
  state::State last_;
  std::string lastBytes_;
};

int run(const std::vector<std::string>& args) {
  int kills = 1000, longestWaitMs = 1500;
  if (args.size() > 3 || (args.size() > 1 && (kills = std::atoi(args[1].c_str())) <= 0) ||
      (args.size() > 2 && (longestWaitMs = std::atoi(args[2].c_str())) <= 0)) {
    std::fprintf(stderr, "usage: chaos_kills [kills] [longest wait in ms]\n");
    return 2;
  }
  const std::string dir = e2e::freshDir("chaos-kills");
  auto rig = Rig::start(1, 0, dir);
  if (!rig) {
    std::fprintf(stderr, "chaos_kills: %s\n", rig.error().text().c_str());
    return 1;
  }
  std::printf("daemon log and state in %s\n", dir.c_str());
  return KillLoop(**rig, kills, longestWaitMs).run();
}

}  // namespace
}  // namespace tarnel::chaos

int main(int argc, char** argv) { return tarnel::chaos::run(tarnel::platform::commandLineArgs(argc, argv)); }
