// Autostart and the about text; the address is client.json's (client/state/state.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::gui {

// The per-user Run value "Tarnel", read, written and removed through the registry's API
// (no reg.exe found by the search path).
struct RunValue {
  std::function<std::optional<std::string>()> read;
  std::function<Status(const std::string& command)> write;
  std::function<Status()> remove;
};
RunValue systemRunValue();
// Autostart is on when the Run value exists.
bool autostartEnabled(const RunValue& run = systemRunValue());
// Writes the Run value as the quoted `exePath`, or removes it (never fails).
Status setAutostart(bool on, const std::string& exePath, const RunValue& run = systemRunValue());

// The about box's text.
std::string aboutText(const std::string& server);

}  // namespace tarnel::gui
