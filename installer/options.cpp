/*
 * Binds each of the six options to a field of the result through a flag set, so parsing fills the
 * options directly. The parse outcome then selects help with code 0, an error with code 2, or -1
 * to go on. Any leftover word also yields 2 with the usage. modeOf reads the filled options in a
 * fixed order of precedence.
 */
#include "base/flags.h"
#include "installer/options.h"
#include "installer/texts.h"

namespace tarnel::installer {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  Options& o = line.options;
  flags::FlagSet set(texts::kProgram);
  set.addString("dir", &o.dir, "", texts::kHelpDir);
  set.addBool("nolaunch", &o.nolaunch, false, texts::kHelpNoLaunch);
  set.addBool("noshortcuts", &o.noshortcuts, false, texts::kHelpNoShortcuts);
  set.addBool("quiet", &o.quiet, false, texts::kHelpQuiet);
  set.addBool("noreg", &o.noreg, false, texts::kHelpNoReg);
  set.addBool("upgrade", &o.upgrade, false, texts::kHelpUpgrade);

  flags::FlagSet::Parsed parsed = set.parse(args);
  switch (parsed.outcome) {
    case flags::FlagSet::Outcome::kOk: break;
    case flags::FlagSet::Outcome::kHelp:
      line.exitCode = 0;
      line.output = set.usage();
      return line;
    case flags::FlagSet::Outcome::kError:
      line.exitCode = 2;
      line.output = parsed.error + "\n" + set.usage();
      return line;
  }
  // A word the parser stopped at would otherwise be dropped: an unquoted
  // "-dir C:\My Apps" must not install into "C:\My".
  if (!set.rest().empty()) {
    line.exitCode = 2;
    line.output = texts::kStrayArgument + set.rest().front() + "\n" + set.usage();
  }
  return line;
}

Mode modeOf(const Options& options) {
  if (options.upgrade) return Mode::kUpgrade;
  // With upgrade unset, either switch alone gives silent mode: -nolaunch without -quiet still
  // skips the wizard.
  if (options.quiet || options.nolaunch) return Mode::kSilent;
  return Mode::kWizard;
}

}  // namespace tarnel::installer
