/*
 * Table-driven checks of parseCommandLine and modeOf. Accepted spellings must leave exitCode at -1
 * with the expected fields and mode. Refused input must give the right code, the right first
 * output line and the full usage.
 */
#include <gtest/gtest.h>

#include "installer/options.h"

namespace tarnel::installer {
namespace {

// Each row lists the arguments, then the expected dir, then the five switches in the struct's
// order (not the Options order), then the mode.
TEST(CommandLine, ParsesTheSixOptionsInEveryForm) {
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    bool quiet, nolaunch, upgrade, noreg, noshortcuts;
    Mode mode;
  } cases[] = {
      {{}, "", false, false, false, false, false, Mode::kWizard},
      {{"-quiet", "-dir", "C:\\Tarnel Test"}, "C:\\Tarnel Test", true, false, false, false, false, Mode::kSilent},
      {{"--quiet", "--dir=D:\\x"}, "D:\\x", true, false, false, false, false, Mode::kSilent},
      {{"-quiet=false", "-nolaunch"}, "", false, true, false, false, false, Mode::kSilent},
      {{"-upgrade", "-quiet"}, "", true, false, true, false, false, Mode::kUpgrade},
      {{"-upgrade", "-nolaunch=true", "-noreg", "-noshortcuts"}, "", false, true, true, true, true, Mode::kUpgrade},
      {{"-noreg", "-noshortcuts"}, "", false, false, false, true, true, Mode::kWizard},
      {{"-dir=C:\\a=b"}, "C:\\a=b", false, false, false, false, false, Mode::kWizard},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The joined arguments label each failure message, so the failing row can be told apart.
    for (const auto& a : c.args) shown += a + " ";
    CommandLine line = parseCommandLine(c.args);
    // ASSERT stops at the first refused row, since its options would be meaningless.
    ASSERT_EQ(line.exitCode, -1) << shown << line.output;
    const Options& o = line.options;
    EXPECT_EQ(o.dir, c.dir) << shown;
    EXPECT_EQ(o.quiet, c.quiet) << shown;
    EXPECT_EQ(o.nolaunch, c.nolaunch) << shown;
    EXPECT_EQ(o.upgrade, c.upgrade) << shown;
    EXPECT_EQ(o.noreg, c.noreg) << shown;
    EXPECT_EQ(o.noshortcuts, c.noshortcuts) << shown;
    EXPECT_EQ(modeOf(o), c.mode) << shown;
  }
}

TEST(CommandLine, RefusesWhatIsNotAnOptionWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string first;  // the first line of the output
  } cases[] = {
      {{"-bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"-quiet", "yes"}, 2, "unexpected argument: yes"},  // a word after a switch is not its value
      {{"-dir", "C:\\My", "Apps"}, 2, "unexpected argument: Apps"},
      {{"-dir"}, 2, "flag needs an argument: -dir"},
      {{"-quiet=maybe"}, 2, "invalid boolean value \"maybe\" for -quiet"},
      {{"-h"}, 0, "Usage of tarnel-setup:"},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.exitCode, c.exitCode) << c.first;
    // Only the text before the first newline is compared with `first`; the usage follows it.
    EXPECT_EQ(line.output.substr(0, line.output.find('\n')), c.first);
    // Help and errors alike must carry all six help texts, which shows the usage is always
    // appended.
    for (const char* help : {"安装目录（默认 %LOCALAPPDATA%\\Tarnel）", "安装后不自动启动", "不创建快捷方式",
                             "静默模式，不弹窗", "不写注册表（仅测试用）", "静默覆盖升级并重启客户端"}) {
      EXPECT_NE(line.output.find(help), std::string::npos) << c.first << " lacks " << help;
    }
  }
}

}  // namespace
}  // namespace tarnel::installer
