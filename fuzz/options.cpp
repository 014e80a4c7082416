// Command lines: the input's lines are the arguments after the program name, read
// by the option parser as the installer sets it up. What parses writes back as
// "-name=value" arguments that parse to the same options.
#include "base/flags.h"
#include "fuzz/fuzz_support.h"
#include "installer/options.h"

using namespace tarnel;
using namespace tarnel::fuzz;

namespace {

std::vector<std::string> argumentsOf(std::string_view input) {
  std::vector<std::string> args;
  while (!input.empty() && args.size() < 64) {
    auto end = input.find('\n');
    args.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return args;
}

std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "] ";
  return text;
}

bool same(const installer::Options& a, const installer::Options& b) {
  return a.dir == b.dir && a.nolaunch == b.nolaunch && a.noshortcuts == b.noshortcuts && a.quiet == b.quiet &&
         a.noreg == b.noreg && a.upgrade == b.upgrade;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = argumentsOf(textOf(data, size));

  // The parser on its own: what it leaves over is the end of the arguments.
  std::string text;
  bool flag = false;
  flags::FlagSet set("fuzz");
  set.addString("server", &text, "https://x", "address");
  set.addBool("verbose", &flag, false, "more output");
  auto parsed = set.parse(args);
  if (parsed.outcome == flags::FlagSet::Outcome::kOk) {
    const auto& rest = set.rest();
    FUZZ_CHECK(rest.size() <= args.size() && std::equal(rest.begin(), rest.end(), args.end() - rest.size()),
               describe(args));
  } else if (parsed.outcome == flags::FlagSet::Outcome::kError) {
    FUZZ_CHECK(!parsed.error.empty(), describe(args));
  }

  const installer::CommandLine line = installer::parseCommandLine(args);
  if (line.exitCode != -1) {
    FUZZ_CHECK(line.exitCode == 0 || line.exitCode == 2, describe(args));
    FUZZ_CHECK(line.output.find("Usage of ") != std::string::npos, describe(args));
    return 0;
  }
  const installer::Options& o = line.options;
  auto boolean = [](const char* name, bool value) { return std::string("-") + name + (value ? "=true" : "=false"); };
  const std::vector<std::string> written = {"-dir=" + o.dir,           boolean("nolaunch", o.nolaunch),
                                            boolean("noshortcuts", o.noshortcuts), boolean("quiet", o.quiet),
                                            boolean("noreg", o.noreg), boolean("upgrade", o.upgrade)};
  const installer::CommandLine again = installer::parseCommandLine(written);
  FUZZ_CHECK(again.exitCode == -1 && same(again.options, o), describe(args) + "=> " + describe(written));
  return 0;
}
