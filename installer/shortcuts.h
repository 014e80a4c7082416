// The desktop and start-menu shortcuts, made by a PowerShell script.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::installer {

// The PowerShell script that makes the desktop and start-menu shortcuts.
std::string shortcutScript(const std::string& dir);
// `text` made safe inside a single-quoted PowerShell string.
std::string powerShellQuoted(std::string_view text);

}  // namespace tarnel::installer
