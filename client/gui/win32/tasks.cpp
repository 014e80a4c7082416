// Background work of the views.
#include "client/gui/win32/tasks.h"

#include "client/gui/shared_http.h"
#include "client/gui/texts.h"
#include "platform/log.h"

namespace tarnel::gui {

std::optional<std::stop_source> startTask(wingui::TaskRunner& tasks, wingui::Window& asker,
                                          std::function<void(const Task&)> work) {
  auto started = tasks.run(asker.poster(), [work = std::move(work)](const Task& task) {
    // The scope ties the task's stop token to the requests sent while `work` runs, so stopping the
    // task can cut them short.
    taskStopScope scope(task.stopToken());
    work(task);
  });
  if (!started) platform::logLine(texts::kLogTaskRefused);
  return started;
}

}  // namespace tarnel::gui
