/*
 * Keeps a service's status under one mutex. The constructor records three events, ready and failed
 * set the state and add an event, and the connection and byte methods add to counters. toJson
 * copies everything out under the same lock. Events are a bounded queue of (unix seconds, text)
 * pairs.
 */
#include "standins/engine/service_status.h"

#include "base/strings.h"
#include "platform/clock.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

ServiceStatus::ServiceStatus(std::string service, const std::string& addr)
    : service_(std::move(service)), createTime_(platform::nowLocal().unixSeconds) {
  // addEvent expects mu_ to be held, so the constructor takes it too, even though no other thread
  // can see the object yet.
  std::lock_guard lock(mu_);
  addEvent(strprintf(texts::kEventRunning, service_.c_str()));
  addEvent(strprintf(texts::kEventReady, service_.c_str()));
  addEvent(strprintf(texts::kEventListening, service_.c_str(), addr.c_str()));
}

void ServiceStatus::addEvent(const std::string& msg) {
  // Once more than kEventsKept (20) events are held, the oldest go first: a 21st event pops the
  // constructor's "is running" line.
  events_.emplace_back(platform::nowLocal().unixSeconds, msg);
  while (events_.size() > kEventsKept) events_.pop_front();
}

void ServiceStatus::ready() {
  std::lock_guard lock(mu_);
  ready_ = true;
  addEvent(strprintf(texts::kEventReady, service_.c_str()));
}

void ServiceStatus::failed() {
  std::lock_guard lock(mu_);
  ready_ = false;
  addEvent(strprintf(texts::kEventFailed, service_.c_str()));
}

bool ServiceStatus::isReady() const {
  std::lock_guard lock(mu_);
  return ready_;
}

void ServiceStatus::connectionOpened() {
  std::lock_guard lock(mu_);
  ++totalConns_;
  ++currentConns_;
}

// currentConns_ counts only connections still open, while totalConns_ keeps every connection ever
// opened; a failed close also adds to totalErrs_.
void ServiceStatus::connectionClosed(bool failed) {
  std::lock_guard lock(mu_);
  --currentConns_;
  if (failed) ++totalErrs_;
}

// Byte counts go into signed 64-bit totals; inbound selects inputBytes_, and anything else selects
// outputBytes_.
void ServiceStatus::countBytes(bool inbound, std::size_t bytes) {
  std::lock_guard lock(mu_);
  (inbound ? inputBytes_ : outputBytes_) += static_cast<std::int64_t>(bytes);
}

jsonx::Json ServiceStatus::toJson(bool withStats) const {
  std::lock_guard lock(mu_);
  jsonx::Json events = jsonx::Json::array();
  for (const auto& [time, msg] : events_) events.push_back({{"time", time}, {"msg", msg}});
  // The state has only two values, taken from ready_, which starts true and changes only through
  // ready() and failed().
  jsonx::Json j = {
      {"createTime", createTime_}, {"state", ready_ ? "ready" : "failed"}, {"events", std::move(events)}};
  if (withStats) {
    j["stats"] = {{"totalConns", totalConns_},
                  {"currentConns", currentConns_},
                  {"totalErrs", totalErrs_},
                  {"inputBytes", inputBytes_},
                  {"outputBytes", outputBytes_}};
  }
  return j;
}

}  // namespace tarnel::engine
