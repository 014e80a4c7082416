// A stand-in engine for the supervisor tests. It writes one line naming its
// arguments and working folder ("argc=2 [-C] [FILE] in [DIR]"), then acts as its
// environment says:
//   FAKE_ENGINE_OUTPUT  written instead of the arguments line
//   FAKE_ENGINE_PIECES  a byte count: the output is written in pieces of that size,
//                       a little apart, as a busy engine's output reaches its reader
//   FAKE_ENGINE_GATE    a file path: waits until the file exists, then exits
//   FAKE_ENGINE_EXIT    the exit code (default 0); without it and without a gate the
//                       program runs until it is killed
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/args.h"
#include "platform/env.h"

namespace {

using namespace std::chrono_literals;
using tarnel::platform::getEnv;

// Long enough for any test; a child left behind by a crashed test still ends.
constexpr auto kLifetime = 10min;

std::filesystem::path toPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = tarnel::platform::commandLineArgs(argc, argv);
  std::string output = "argc=" + std::to_string(args.size() - 1);
  for (size_t i = 1; i < args.size(); ++i) output += " [" + args[i] + "]";
  const std::u8string here = std::filesystem::current_path().u8string();
  output += " in [" + std::string(here.begin(), here.end()) + "]";
  output = getEnv("FAKE_ENGINE_OUTPUT").value_or(output + "\n");
  // One write by default, so the reader gets the line as one chunk.
  const auto pieces = getEnv("FAKE_ENGINE_PIECES");
  const size_t piece = pieces ? std::max(1, std::atoi(pieces->c_str())) : std::max<size_t>(output.size(), 1);
  for (size_t at = 0; at < output.size(); at += piece) {
    if (at > 0) std::this_thread::sleep_for(5ms);
    std::fwrite(output.data() + at, 1, std::min(piece, output.size() - at), stdout);
    std::fflush(stdout);
  }

  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  auto gate = getEnv("FAKE_ENGINE_GATE");
  auto exitCode = getEnv("FAKE_ENGINE_EXIT");
  if (gate) {
    // The test opens the gate by creating the file; the child is the one polling.
    while (!std::filesystem::exists(toPath(*gate)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  } else if (!exitCode) {
    std::this_thread::sleep_until(deadline);
  }
  return exitCode ? std::atoi(exitCode->c_str()) : 0;
}
