// Callbacks that throw are logged, not let through the system's frames.
#include "client/gui/win32/safe_call.h"

#include <exception>

#include "client/gui/texts.h"
#include "platform/log.h"

namespace tarnel::gui {

void safeCall(const std::string& label, const std::function<void()>& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    platform::logf(texts::kLogCallbackFault, label.c_str(), e.what());
  } catch (...) {
    platform::logf(texts::kLogCallbackFault, label.c_str(), "unknown exception");
  }
}

}  // namespace tarnel::gui
