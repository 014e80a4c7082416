// The tunnel engine an end-to-end test program runs: the real GOST v3 where the
// environment names one, our stand-in (standins/engine) otherwise. The variable is
// TARNEL_GOST_BIN in the Linux build and TARNEL_GOST_EXE (a windows/amd64 gost.exe) in
// the Windows build, which runs under Wine. Each engine has its own relay node
// (relay_node.h), so a test that takes the engine from here takes its relay too.
#pragma once

#include <string>

namespace tarnel::e2e {

struct Engine {
  std::string path;   // the program the daemon gets as -gost
  bool real = false;  // the real GOST v3, whose relay node is the same program
};

// Chosen once per test program; the first call prints one line saying which.
const Engine& testEngine();

// The stand-in, for tests that read what only the stand-in logs.
Engine standinEngine();

// Why the engine cannot run here when `output` (of a real engine that ended at start)
// shows a Go build that needs a Windows DLL this Wine lacks; empty otherwise.
std::string unrunnableEngine(const std::string& output);

}  // namespace tarnel::e2e
