// Settings and autostart.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel::gui {

// The address the settings dialog saves: trimmed, "https://" put in front when neither
// "http://" nor "https://" begins it, trailing "/" removed; or the error to show.
Result<std::string> normalizeServer(std::string_view typed);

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
