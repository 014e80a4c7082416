/*
 * Parses command-line options into caller-owned variables registered with addString and addBool,
 * and renders a sorted usage listing. parse walks the arguments left to right and writes each
 * value straight into its target. It stops at the first non-option or at "--" and keeps the
 * remainder in rest_. parseOrExitCode turns the outcome into an exit status.
 */
#include "base/flags.h"

#include <algorithm>
#include <cstdio>

namespace tarnel::flags {

void FlagSet::addString(std::string name, std::string* target, std::string defaultValue, std::string help) {
  *target = defaultValue;
  flags_.push_back({std::move(name), std::move(help), std::move(defaultValue), target, nullptr});
}

void FlagSet::addBool(std::string name, bool* target, bool defaultValue, std::string help) {
  *target = defaultValue;
  // A false default is stored as empty text, so usage shows no default for it.
  flags_.push_back({std::move(name), std::move(help), defaultValue ? "true" : "", nullptr, target});
}

FlagSet::Flag* FlagSet::find(const std::string& name) {
  for (Flag& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

FlagSet::Parsed FlagSet::parse(const std::vector<std::string>& args) {
  // Cleared first, so an error return leaves rest() empty rather than holding an earlier parse's
  // leftovers.
  rest_.clear();
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any argument not starting with '-' end the options and stay in rest_.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    // "---server" yields the name "-server" and is refused here, as is a name starting with '='.
    if (name.empty() || name[0] == '-' || name[0] == '=') return {Outcome::kError, "bad flag syntax: " + arg};
    std::string value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    Flag* flag = find(name);
    if (!flag) {
      // "-h" and "-help" ask for help only when no flag of that name was added.
      if (name == "h" || name == "help") return {Outcome::kHelp, ""};
      return {Outcome::kError, "flag provided but not defined: -" + name};
    }
    if (flag->boolean) {
      if (!hasValue || value == "true" || value == "1") {
        *flag->boolean = true;
      } else if (value == "false" || value == "0") {
        *flag->boolean = false;
      } else {
        return {Outcome::kError, "invalid boolean value \"" + value + "\" for -" + name};
      }
      // A boolean never takes the next argument, so in "-upgrade x" the "x" becomes the first rest
      // argument.
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return {Outcome::kError, "flag needs an argument: -" + name};
      // The next argument is taken as is, even when it starts with a dash.
      value = args[++i];
    }
    *flag->text = value;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
  return {};
}

static std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FlagSet::usage() const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = "Usage of " + program_ + ":\n";
  for (const Flag* f : sorted) {
    std::string line = "  -" + f->name;
    if (f->text) line += " string";
    // A short entry keeps its help on the same line, as listings usually do.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += f->help;
    // String defaults are quoted with escapes, so a\b shows as "a\\b". An empty default is not
    // shown at all.
    if (!f->defaultText.empty()) line += " (default " + (f->text ? quoted(f->defaultText) : f->defaultText) + ")";
    out += line + "\n";
  }
  return out;
}

int parseOrExitCode(FlagSet& set, const std::vector<std::string>& args) {
  FlagSet::Parsed parsed = set.parse(args);
  switch (parsed.outcome) {
    case FlagSet::Outcome::kOk: return -1;
    case FlagSet::Outcome::kHelp: std::fputs(set.usage().c_str(), stderr); return 0;
    case FlagSet::Outcome::kError:
      std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), set.usage().c_str());
      return 2;
  }
  return 2;
}

}  // namespace tarnel::flags
