// Holds a file open without sharing, as a program that survives the installer's
// stops would: `lockfile PATH`. Prints "locked" once the file is held, then keeps
// it until killed.
#include <windows.h>

#include <cstdio>

#include "platform/args.h"
#include "platform/win_text.h"

int main(int argc, char** argv) {
  using namespace tarnel;
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: lockfile PATH\n");
    return 2;
  }
  HANDLE file = CreateFileW(platform::widen(args[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "lockfile: %s\n", platform::windowsErrorText(GetLastError()).c_str());
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
