// The task runner: one thread per task, stopped and joined together.
#include <condition_variable>
#include <mutex>

#include "wingui/wingui.h"

namespace tarnel::wingui {

void TaskRunner::Task::post(std::function<void()> callback) const {
  poster_.post([open = open_, callback = std::move(callback)] {
    if (*open) callback();
  });
}

bool TaskRunner::Task::sleepFor(std::chrono::milliseconds duration) const {
  std::mutex m;
  std::condition_variable_any woken;
  std::unique_lock lock(m);
  woken.wait_for(lock, stop_, duration, [] { return false; });
  return !stop_.stop_requested();
}

std::optional<std::stop_source> TaskRunner::run(const WindowPoster& asker, Work work) {
  if (!*open_) return std::nullopt;
  reap();
  if (int(slots_.size()) >= limit_) return std::nullopt;
  Slot& slot = slots_.emplace_back();
  Task task;
  task.poster_ = asker;
  task.open_ = open_;
  // The slot stays in the list until its thread has been joined.
  slot.thread = std::jthread([&slot, task, work = std::move(work)](std::stop_token stop) mutable {
    task.stop_ = stop;
    work(task);
    slot.finished = true;
  });
  return slot.thread.get_stop_source();
}

void TaskRunner::reap() {
  slots_.remove_if([](Slot& slot) {
    if (!slot.finished) return false;
    slot.thread.join();
    return true;
  });
}

void TaskRunner::stopAll() {
  *open_ = false;
  for (Slot& slot : slots_) slot.thread.request_stop();
  slots_.clear();  // each jthread joins as it goes
}

}  // namespace tarnel::wingui
