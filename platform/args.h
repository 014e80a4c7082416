// The program's command-line arguments as UTF-8 (on Windows taken from the wide
// command line, so non-ASCII paths and passwords survive).
#pragma once

#include <string>
#include <vector>

namespace tarnel::platform {

// All arguments including the program name (argv[0]).
std::vector<std::string> commandLineArgs(int argc, char** argv);

// Whether other users can read this process's command line (POSIX lists every
// process's arguments to everyone; Windows shows them to the same user's programs and
// administrators only).
bool commandLineVisibleToOtherUsers();

// Prepares standard output and error for UTF-8 text (on a Windows console the
// output code page becomes UTF-8).
void prepareConsoleOutput();

}  // namespace tarnel::platform
