// Autostart and the about text; the address is client.json's (client/state/state.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::gui {

// Runs "reg" with these arguments and gives its exit code.
using RegRunner = std::function<Result<int>(const std::vector<std::string>& args)>;
// The real one: reg.exe started with default window settings, waited for.
Result<int> runReg(const std::vector<std::string>& args);
// Autostart is on when the Run value "Tarnel" exists.
bool autostartEnabled(const RegRunner& reg = runReg);
// Writes the Run value as the quoted `exePath`, or removes it (never fails).
Status setAutostart(bool on, const std::string& exePath, const RegRunner& reg = runReg);

// The about box's text.
std::string aboutText(const std::string& server);

}  // namespace tarnel::gui
