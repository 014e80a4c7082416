// The agent's life: the run loop, wake-ups, the published record and the token.
#include <algorithm>
#include <utility>

#include "base/strings.h"
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "platform/log.h"
#include "platform/memory.h"

namespace tarnel::agent {

Agent::Agent(cp::Client& cp, gostx::Supervisor& gost, gostx::Client& api, state::State state, std::string statePath,
             Options options)
    : cp_(cp), gost_(gost), api_(api), statePath_(std::move(statePath)), options_(options), state_(std::move(state)) {}

void Agent::Run(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto nextTick = started + options_.interval;
  syncAndTidy(stop);
  while (!stop.stop_requested()) {
    std::unique_lock lock(wakeMu_);
    // While someone reads the status, the figures are read between cycles too.
    auto until = nextTick;
    if (options_.tunnelFigures && watchedRecently()) until = std::min(until, Clock::now() + options_.figuresInterval);
    (void)wakeCv_.wait_until(lock, stop, until, [this] { return wakePending_ || figuresDue_; });
    if (stop.stop_requested()) break;
    bool cycle = std::exchange(wakePending_, false);
    figuresDue_ = false;
    if (Clock::now() >= nextTick) {
      // A tick. Ticks missed during a long cycle collapse into this one: the next
      // tick is the first one still ahead.
      auto periods = (Clock::now() - started) / options_.interval + 1;
      nextTick = started + periods * options_.interval;
      cycle = true;
    }
    lock.unlock();
    if (cycle) {
      syncAndTidy(stop);
    } else {
      refreshFigures(stop);
    }
  }
  gost_.Stop();
}

void Agent::syncAndTidy(std::stop_token stop) {
  sync(stop);
  // The cycle's configuration, answers and encodings are gone now: hand their pages
  // back, or the daemon keeps the peak of its busiest cycle all day.
  platform::releaseFreeMemory();
}

void Agent::Trigger() {
  {
    std::lock_guard lock(wakeMu_);
    wakePending_ = true;
  }
  wakeCv_.notify_one();
}

Snapshot Agent::Snapshot() const {
  std::shared_lock lock(mu_);
  return snap_;
}

void Agent::publish(agent::Snapshot snapshot) {
  std::unique_lock lock(mu_);
  addFigures(snapshot);
  snap_ = std::move(snapshot);
}

void Agent::forgetEngineConfiguration() {
  {
    std::unique_lock lock(mu_);
    applied_.clear();
    quotas_.clear();
  }
  // A new engine counts every service from zero.
  figures_.restartAll();
}

void Agent::SetToken(const std::string& token, const std::string& account) {
  std::lock_guard lock(stMu_);
  state_.Token = token;
  state_.Phone = account;
  (void)state::Save(state_, statePath_);
}

std::string Agent::token() const {
  std::lock_guard lock(stMu_);
  return state_.Token;
}

bool Agent::clearToken(const std::string& expired) {
  std::lock_guard lock(stMu_);
  if (state_.Token != expired) return false;
  state_.Token.clear();
  (void)state::Save(state_, statePath_);
  return true;
}

state::State Agent::stateCopy() const {
  std::lock_guard lock(stMu_);
  return state_;
}

Status Agent::waitHealthy(std::stop_token stop) {
  std::string lookupFailure;
  for (int attempt = 1; attempt <= options_.healthAttempts; ++attempt) {
    // The login goes only to the engine we started: a squatter on its port gets nothing,
    // and our engine, which cannot listen there, is stopped until the next cycle.
    auto listener = gost_.ApiListener();
    if (listener && *listener == platform::ListenerProcess::kAnother) {
      gost_.Stop();
      return Error(strprintf(texts::kPortTaken, engineApiAddress().c_str()));
    }
    lookupFailure = listener ? "" : texts::kPortLookupFailed + listener.error().text();
    if (listener && *listener == platform::ListenerProcess::kOnlyThat && api_.Health(stop)) return {};
    if (attempt == options_.healthAttempts || !pauseFor(stop, options_.healthPause)) break;
  }
  return Error(lookupFailure.empty() ? gost_.LastError() : lookupFailure);
}

std::string Agent::engineApiAddress() const {
  constexpr std::string_view kScheme = "http://";
  std::string_view url = api_.BaseURL;
  if (url.starts_with(kScheme)) url.remove_prefix(kScheme.size());
  return std::string(url);
}

bool Agent::pauseFor(std::stop_token stop, std::chrono::milliseconds pause) {
  std::mutex pauseMu;
  std::condition_variable_any woken;
  std::unique_lock lock(pauseMu);
  (void)woken.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tarnel::agent
