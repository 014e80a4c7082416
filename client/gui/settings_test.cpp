/*
 * Tests the autostart setting against a Run value kept in memory, and checks how the about text is
 * formatted. FakeRunValue hands out a RunValue made of three callbacks: read, write and remove.
 * All three share its fields, so each reg.run() call sees what earlier calls stored or removed.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "client/gui/settings.h"
#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

// The Run value in memory; `refuse` fails writes and removals.
struct FakeRunValue {
  std::optional<std::string> value;
  std::optional<Error> refuse;
  int removals = 0;
  // Each call builds fresh callbacks that capture this, so the fake must outlive every RunValue it
  // returns.
  RunValue run() {
    return {[this] { return value; },
            [this](const std::string& command) -> Status {
              if (refuse) return *refuse;
              value = command;
              return {};
            },
            [this]() -> Status {
              // The count goes up before refuse is checked, so a refused removal is counted too.
              ++removals;
              if (refuse) return *refuse;
              value.reset();
              return {};
            }};
  }
};

TEST(Settings, AutostartIsTheRunValue) {
  const std::string exe = "C:\\Users\\张三\\AppData\\Local\\Programs\\Tarnel\\tarnel-gui.exe";
  FakeRunValue reg;
  EXPECT_FALSE(autostartEnabled(reg.run()));
  ASSERT_TRUE(setAutostart(true, exe, reg.run()).ok());
  EXPECT_EQ(reg.value, "\"" + exe + "\"");  // quoted: the path holds blanks
  EXPECT_TRUE(autostartEnabled(reg.run()));
  ASSERT_TRUE(setAutostart(false, exe, reg.run()).ok());
  EXPECT_FALSE(autostartEnabled(reg.run()));

  // An empty executable path is refused.
  EXPECT_FALSE(setAutostart(true, "", reg.run()).ok());
  reg.refuse = Error("access denied");
  Status refused = setAutostart(true, exe, reg.run());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), std::string(texts::kAutostartFailed) + "access denied");
  // Off succeeds whatever the registry says, also when no value existed.
  EXPECT_TRUE(setAutostart(false, exe, reg.run()).ok());
  // There are two removals: the switch-off earlier in this test and the refused one just above.
  EXPECT_EQ(reg.removals, 2);
}

TEST(Settings, AboutText) {
  EXPECT_EQ(aboutText("https://api.example.com"), strprintf(texts::kAboutFormat, "1.0.13", "https://api.example.com"));
}

}  // namespace
}  // namespace tarnel::gui
