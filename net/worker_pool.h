// A fixed set of threads for slow work, without a queue: work that finds every thread
// busy is refused at once instead of waiting behind the rest, so outside callers can
// never pile up threads or unbounded waits (private to net/).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel::net {

class WorkerPool {
 public:
  // Starts up to `threads` threads; fewer when the system refuses to create more.
  explicit WorkerPool(int threads);
  ~WorkerPool() { stop(); }

  // Refuses new work, lets the work already handed over finish, and joins the threads.
  // Safe to call twice; not from a worker.
  void stop();

  // What a worker runs: the slow part, which returns how to hand its result on. The
  // hand-over runs once the thread counts as free again, so whoever receives the result
  // can submit more work at once.
  using Work = std::function<std::function<void()>()>;

  // Runs `work` on a free thread; false (and `work` destroyed) when none is free.
  bool trySubmit(Work work);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Work> queue_;
  int free_ = 0;  // threads neither running nor about to run work
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // changed only by the constructor and stop()
  std::mutex stopMu_;
};

}  // namespace tarnel::net
