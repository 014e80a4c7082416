#include <gtest/gtest.h>

#include "base/strings.h"
#include "client/gui/settings.h"
#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

// Records the reg runs and answers each with `answer`.
struct FakeReg {
  Result<int> answer = 0;
  std::vector<std::vector<std::string>> runs;
  RegRunner runner() {
    return [this](const std::vector<std::string>& args) {
      runs.push_back(args);
      return answer;
    };
  }
};

const std::string kRun = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(Settings, AutostartQueriesTheRunValue) {
  FakeReg reg;
  EXPECT_TRUE(autostartEnabled(reg.runner()));
  EXPECT_EQ(reg.runs.at(0), (std::vector<std::string>{"query", kRun, "/v", "Tarnel"}));
  reg.answer = 1;
  EXPECT_FALSE(autostartEnabled(reg.runner()));
  reg.answer = Error("reg not found");
  EXPECT_FALSE(autostartEnabled(reg.runner()));
}

TEST(Settings, SetAutostartWritesTheQuotedPathAndAlwaysRemoves) {
  const std::string exe = "C:\\Users\\张三\\AppData\\Local\\Programs\\Tarnel\\tarnel-gui.exe";
  FakeReg reg;
  ASSERT_TRUE(setAutostart(true, exe, reg.runner()).ok());
  EXPECT_EQ(reg.runs.at(0), (std::vector<std::string>{"add", kRun, "/v", "Tarnel", "/t", "REG_SZ", "/d",
                                                      "\"" + exe + "\"", "/f"}));
  reg.answer = 5;
  Status refused = setAutostart(true, exe, reg.runner());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find('5'), std::string::npos) << refused.error().text();
  reg.answer = Error("cannot start reg");
  EXPECT_FALSE(setAutostart(true, exe, reg.runner()).ok());
  EXPECT_FALSE(setAutostart(true, "", reg.runner()).ok());

  // Off succeeds whatever reg says, also when no value existed.
  for (Result<int> answer : {Result<int>(0), Result<int>(1), Result<int>(Error("cannot start reg"))}) {
    FakeReg off;
    off.answer = answer;
    EXPECT_TRUE(setAutostart(false, exe, off.runner()).ok());
    EXPECT_EQ(off.runs.at(0), (std::vector<std::string>{"delete", kRun, "/v", "Tarnel", "/f"}));
  }
}

TEST(Settings, AboutText) {
  EXPECT_EQ(aboutText("https://api.example.com"), strprintf(texts::kAboutFormat, "1.0.13", "https://api.example.com"));
}

}  // namespace
}  // namespace tarnel::gui
