// The pieces of tarnel-setup.exe that only the Windows program has.
#pragma once

#include <string>
#include <string_view>

#include "installer/install.h"

namespace tarnel::installer {

// The payload archive compiled into the program.
std::string_view payload();

// A message box without owner window (the silent modes' only window).
void message(const std::string& title, const std::string& text);

// Shows the wizard with `dir` settled, runs it to its end and returns the exit code.
int runWizard(Installer& setup, const std::string& dir);

}  // namespace tarnel::installer
