#include <windows.h>

#include <shellapi.h>

#include "platform/args.h"
#include "platform/win_text.h"

namespace tarnel::platform {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  // argv holds the arguments in the ANSI code page, which loses what it cannot
  // express; the wide command line has them all.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

bool commandLineVisibleToOtherUsers() { return false; }

void prepareConsoleOutput() {
  // Fails harmlessly when no console is attached.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace tarnel::platform
