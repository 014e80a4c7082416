/*
 * Tests FlagSet parsing and listing against one set of three options. It covers the accepted
 * spellings, stopping at the first non-option, error texts and help requests, and the exact usage
 * text.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

namespace tarnel::flags {
namespace {

struct Options {
  std::string server, account;
  bool upgrade = false;
  FlagSet set{"prog"};
  // The set holds pointers into this struct's own members, so each case builds a fresh Options
  // instead of copying one.
  Options() {
    set.addString("server", &server, "", "控制面地址");
    set.addString("account", &account, "a\\b", "账号");
    set.addBool("upgrade", &upgrade, false, "升级");
  }
};

TEST(Flags, AcceptsEveryForm) {
  struct Case {
    std::vector<std::string> args;
    std::string server;
    bool upgrade;
  };
  // The cases cover a value containing '=', a value that starts with a dash, an empty value after
  // '=' followed by a boolean, and a boolean set false before a string flag.
  const Case cases[] = {
      {{"-server", "http://x"}, "http://x", false},
      {{"-server=http://x=y"}, "http://x=y", false},
      {{"--server", "-dash-value"}, "-dash-value", false},
      {{"--server=", "-upgrade"}, "", true},
      {{"-upgrade=false", "-server", "s"}, "s", false},
  };
  for (const Case& c : cases) {
    Options o;
    auto parsed = o.set.parse(c.args);
    ASSERT_EQ(parsed.outcome, FlagSet::Outcome::kOk) << c.args[0] << " " << parsed.error;
    EXPECT_EQ(o.server, c.server) << c.args[0];
    EXPECT_EQ(o.upgrade, c.upgrade) << c.args[0];
  }
}

TEST(Flags, StopsAtFirstNonOption) {
  Options o;
  // Parsing stops at "rest", so the later "-account" stays in rest() and account keeps its
  // default.
  ASSERT_EQ(o.set.parse({"-server", "s", "rest", "-account", "x"}).outcome, FlagSet::Outcome::kOk);
  EXPECT_EQ(o.account, "a\\b");
  EXPECT_EQ(o.set.rest(), (std::vector<std::string>{"rest", "-account", "x"}));
}

TEST(Flags, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string error;
  };
  // Each case fails or asks for help on its first argument. "---server" is a syntax error rather
  // than an unknown flag, because the name left after two dashes starts with a dash.
  const Case cases[] = {
      {{"-h"}, FlagSet::Outcome::kHelp, ""},
      {{"--help"}, FlagSet::Outcome::kHelp, ""},
      {{"-nope"}, FlagSet::Outcome::kError, "flag provided but not defined: -nope"},
      {{"-server"}, FlagSet::Outcome::kError, "flag needs an argument: -server"},
      {{"---server"}, FlagSet::Outcome::kError, "bad flag syntax: ---server"},
      {{"-upgrade=maybe"}, FlagSet::Outcome::kError, "invalid boolean value \"maybe\" for -upgrade"},
  };
  for (const Case& c : cases) {
    Options o;
    auto parsed = o.set.parse(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.args[0];
    EXPECT_EQ(parsed.error, c.error) << c.args[0];
  }
}

TEST(Flags, UsageListsOptionsSortedWithDefaults) {
  Options o;
  // Every name here is longer than one letter, so each help text sits on its own indented line.
  // The account default a\b appears escaped inside quotes.
  EXPECT_EQ(o.set.usage(),
            "Usage of prog:\n"
            "  -account string\n    \t账号 (default \"a\\\\b\")\n"
            "  -server string\n    \t控制面地址\n"
            "  -upgrade\n    \t升级\n");
}

}  // namespace
}  // namespace tarnel::flags
