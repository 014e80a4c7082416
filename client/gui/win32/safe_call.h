// A guard for callbacks that Windows calls.
#pragma once

#include <functional>
#include <string>

namespace tarnel::gui {

// Runs `callback`; an exception it throws is logged under `label` and goes no further,
// so none unwinds through a window procedure.
void safeCall(const std::string& label, const std::function<void()>& callback);

}  // namespace tarnel::gui
