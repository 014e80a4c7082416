// The autostart value in the registry and the about text of the settings.
#include "base/strings.h"
#include "client/gui/settings.h"
#include "client/gui/texts.h"
#include "client/gui/version.h"
#include "platform/registry.h"

namespace tarnel::gui {
namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Tarnel";

}  // namespace

RunValue systemRunValue() {
  return {
      [] { return platform::userRegistryText(kRunKey, kRunValue); },
      [](const std::string& command) { return platform::setUserRegistryValues(kRunKey, {{kRunValue, command}}); },
      [] { return platform::deleteUserRegistryValue(kRunKey, kRunValue); },
  };
}

bool autostartEnabled(const RunValue& run) { return run.read().has_value(); }

Status setAutostart(bool on, const std::string& exePath, const RunValue& run) {
  if (!on) {
    // Switching off succeeds also when there was no value to delete.
    (void)run.remove();
    return {};
  }
  if (exePath.empty()) return Error(texts::kNoExecutablePath);
  if (Status written = run.write("\"" + exePath + "\""); !written) return written.error().wrap(texts::kAutostartFailed);
  return {};
}

std::string aboutText(const std::string& server) { return strprintf(texts::kAboutFormat, appVersion, server.c_str()); }

}  // namespace tarnel::gui
