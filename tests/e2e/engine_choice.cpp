#include "tests/e2e/engine_choice.h"

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/program.h"

namespace tarnel::e2e {

// Set by the build: the variable that names the real engine for this platform.
constexpr const char* kVariable = TARNEL_ENGINE_VARIABLE;

const Engine& testEngine() {
  static const Engine engine = [] {
    const char* given = std::getenv(kVariable);
    Engine chosen = given && *given ? Engine{given, true} : standinEngine();
    if (chosen.real) {
      std::printf("e2e: engine: the real GOST v3 from %s=%s\n", kVariable, chosen.path.c_str());
    } else {
      std::printf("e2e: engine: the stand-in %s (%s unset)\n", chosen.path.c_str(), kVariable);
    }
    std::fflush(stdout);
    return chosen;
  }();
  return engine;
}

Engine standinEngine() {
  return {built("standins/engine", "gost"), false};
}

// A gost.exe built with a current Go needs bcryptprimitives.dll for its random numbers
// before its heap exists; Debian's Wine 8.0 has none, and the program dies at once.
std::string unrunnableEngine(const std::string& output) {
  if (output.find("bcryptprimitives") == std::string::npos) return "";
  return std::string("the engine that ") + kVariable +
         " names dies at start: this Go build needs bcryptprimitives.dll, which this Wine lacks "
         "(Debian's Wine 8.0 has none). Run these tests on Windows or under a newer Wine, or unset " +
         kVariable + " to run the stand-ins. Its output:\n" + output;
}

}  // namespace tarnel::e2e
