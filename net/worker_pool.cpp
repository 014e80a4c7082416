#include "net/worker_pool.h"

#include <system_error>

namespace tarnel::net {

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { loop(); });
    } catch (const std::system_error&) {
      break;  // fewer threads mean more refusals, never a failure
    }
    std::lock_guard lock(mu_);
    ++free_;
  }
}

void WorkerPool::stop() {
  std::lock_guard stopLock(stopMu_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

bool WorkerPool::trySubmit(Work work) {
  {
    std::lock_guard lock(mu_);
    if (free_ == 0 || stopping_) return false;
    --free_;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing was handed over
    Work work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::function<void()> handOver;
    try {
      handOver = work();
    } catch (...) {
      // Work reports its own failures; a stray exception must not end the process.
    }
    work = nullptr;  // what the work held goes now, not when the next one comes
    lock.lock();
    ++free_;
    lock.unlock();
    if (handOver) handOver();
    handOver = nullptr;
    lock.lock();
  }
}

}  // namespace tarnel::net
