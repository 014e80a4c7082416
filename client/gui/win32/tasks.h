// How the views start background work: on the program's task runner, with the task's
// stop token reaching every request the work sends.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>

#include "wingui/wingui.h"

namespace tarnel::gui {

using Task = wingui::TaskRunner::Task;

// Runs `work` for `asker` and gives its stop source; nullopt (logged) when the runner
// refuses it.
std::optional<std::stop_source> startTask(wingui::TaskRunner& tasks, wingui::Window& asker,
                                          std::function<void(const Task&)> work);

}  // namespace tarnel::gui
