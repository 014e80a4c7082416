// This program's release.
#pragma once

namespace tarnel::gui {

// The program's version, shown as "v" + appVersion (version.cpp, which a program of
// another release replaces).
extern const char* const appVersion;

}  // namespace tarnel::gui
