#include "base/deadline.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tarnel {

namespace {

// One background thread for all deadlines of the process, started on first use.
class TimerThread {
 public:
  static TimerThread& instance() {
    static TimerThread* timers = new TimerThread;  // never destroyed: deadlines may outlive main's statics
    return *timers;
  }

  std::uint64_t add(std::chrono::steady_clock::time_point when, std::stop_source source) {
    std::lock_guard lock(mu_);
    std::uint64_t id = ++nextId_;
    entries_.emplace(std::make_pair(when, id), std::move(source));
    cv_.notify_one();
    return id;
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first.second == id) {
        entries_.erase(it);
        return;
      }
    }
  }

 private:
  TimerThread() : thread_([this] { loop(); }) { thread_.detach(); }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = entries_.begin();
      const auto due = first->first.first;  // a copy: the entry may go while we wait
      if (std::chrono::steady_clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      std::stop_source expired = std::move(first->second);
      entries_.erase(first);
      lock.unlock();
      expired.request_stop();  // runs stop callbacks: never under our lock
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::stop_source> entries_;
  std::uint64_t nextId_ = 0;
  std::thread thread_;
};

}  // namespace

ScopedDeadline::ScopedDeadline(std::stop_token parent, std::chrono::milliseconds timeout) {
  parentLink_.emplace(parent, Forward{&source_});
  timerId_ = TimerThread::instance().add(std::chrono::steady_clock::now() + timeout, source_);
}

ScopedDeadline::~ScopedDeadline() {
  TimerThread::instance().remove(timerId_);
  parentLink_.reset();
}

}  // namespace tarnel
