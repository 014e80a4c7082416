// Command-line options in the familiar single-dash form:
//   -name value   -name=value   --name value   --name=value
// Boolean options take no separate value ("-upgrade", or "-upgrade=false").
// Parsing stops at the first argument that is not an option, or after "--".
#pragma once

#include <string>
#include <vector>

namespace tarnel::flags {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // `target` receives the default now and the parsed value later; it must outlive the set.
  void addString(std::string name, std::string* target, std::string defaultValue, std::string help);
  void addBool(std::string name, bool* target, bool defaultValue, std::string help);

  enum class Outcome { kOk, kHelp, kError };
  struct Parsed {
    Outcome outcome = Outcome::kOk;
    std::string error;  // for kError, e.g. "flag provided but not defined: -x"
  };
  // `args` are the arguments after the program name.
  Parsed parse(const std::vector<std::string>& args);

  // "Usage of PROGRAM:" and one entry per option, sorted by name.
  std::string usage() const;
  // The arguments left after the options.
  const std::vector<std::string>& rest() const { return rest_; }

 private:
  struct Flag {
    std::string name;
    std::string help;
    std::string defaultText;
    std::string* text = nullptr;
    bool* boolean = nullptr;
  };
  Flag* find(const std::string& name);

  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

// Parses and handles the two early exits the way command-line programs do: a help
// request prints the listing to standard error and gives exit status 0; an error
// prints the error and the listing and gives 2. Returns -1 to go on.
int parseOrExitCode(FlagSet& set, const std::vector<std::string>& args);

}  // namespace tarnel::flags
