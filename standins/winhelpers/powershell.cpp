// powershell.exe stand-in for tests under Wine, which has no PowerShell: it runs
// nothing, it records. With TARNEL_STANDIN_RECORD naming a folder, each run writes
// powershell-N.txt there (N = 1, 2, ...): its arguments, one per line, then a line
// "--- script ---" and the bytes of the file given after -File. It prints one line
// and exits with 0.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/args.h"
#include "platform/env.h"

namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnel;
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  std::string record, script;
  for (size_t i = 1; i < args.size(); ++i) {
    record += args[i] + "\n";
    if (args[i] == "-File" && i + 1 < args.size()) {
      std::ifstream in(pathOf(args[i + 1]), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      script = bytes.str();
    }
  }
  std::string dir = platform::getEnv("TARNEL_STANDIN_RECORD").value_or("");
  if (!dir.empty()) {
    for (int n = 1;; ++n) {
      auto file = pathOf(dir) / ("powershell-" + std::to_string(n) + ".txt");
      if (std::filesystem::exists(file)) continue;
      std::ofstream out(file, std::ios::binary);
      out << record << "--- script ---\n" << script;
      break;
    }
  }
  std::printf("powershell stand-in: recorded %zu arguments\n", args.size() - 1);
  return 0;
}
