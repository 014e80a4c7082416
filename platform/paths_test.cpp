/*
 * Checks the path helpers of whichever platform builds it. Shared tests cover the running
 * executable and the temp folder. Per-platform tables then fix how each folder follows its
 * environment variables and how dirName, joinPath and isAbsolutePath treat edge cases. ScopedEnv
 * sets variables for one case and puts the old values back when it goes out of scope.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/env.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

using testing::toPath;

// Sets (or, with nullopt, removes) a variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), saved_(getEnv(name_)) {
    // A nullopt is passed on as an empty value, which the path functions read the same as an unset
    // variable.
    setEnv(name_, value.value_or(""));
  }
  ~ScopedEnv() { setEnv(name_, saved_.value_or("")); }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

TEST(Paths, ExecutablePathNamesThisProgram) {
  std::string exe = executablePath();
  // Expects the test binary to be named platform_test. Joining dirName's result with that name
  // must rebuild the exact path, which ties dirName and joinPath to the real executable.
  std::string name = std::string("platform_test") + exeSuffix();
  ASSERT_TRUE(fs::exists(toPath(exe))) << exe;
  EXPECT_EQ(joinPath(dirName(exe), name), exe);
  EXPECT_TRUE(toPath(exe).is_absolute()) << exe;
}

TEST(Paths, TempDirExistsWithoutTrailingSeparator) {
  std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(fs::is_directory(toPath(dir))) << dir;
  // Checks both separators so the one test holds on Windows and on POSIX.
  EXPECT_NE(dir.back(), '/');
  EXPECT_NE(dir.back(), '\\');
}

#ifdef _WIN32

TEST(Paths, ConfigAndLocalDataFoldersAreTheVariables) {
  {
    ScopedEnv appData("APPDATA", "C:\\Users\\张三\\AppData\\Roaming");
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\张三\\AppData\\Local");
    EXPECT_EQ(configDir(), "C:\\Users\\张三\\AppData\\Roaming");
    EXPECT_EQ(localAppDataDir(), "C:\\Users\\张三\\AppData\\Local");
  }
  ScopedEnv appData("APPDATA", std::nullopt);
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(configDir(), "");
  EXPECT_EQ(localAppDataDir(), "");
}

TEST(Paths, DesktopIsAKnownFolder) {
  std::string desktop = desktopDir();
  EXPECT_FALSE(desktop.empty());
  EXPECT_TRUE(toPath(desktop).is_absolute()) << desktop;
}

TEST(Paths, DirNameAndJoin) {
  struct Case {
    const char* path;
    const char* dir;
  };
  // A drive root keeps its separator ("C:\\"), and a UNC result keeps the share's trailing
  // separator. A run of separators collapses, and "C:gost.exe" yields the drive-relative "C:".
  const Case dirs[] = {
      {"C:\\Program Files\\Tarnel\\tarneld.exe", "C:\\Program Files\\Tarnel"},
      {"C:\\tarneld.exe", "C:\\"},
      {"C:/Users/a/gui.log", "C:/Users/a"},
      {"C:\\a\\b\\", "C:\\a\\b"},
      {"C:\\a\\\\b", "C:\\a"},
      {"\\\\server\\share\\x.exe", "\\\\server\\share\\"},
      {"tarneld.exe", ""},
      {"C:gost.exe", "C:"},
      {"", ""},
  };
  for (const Case& c : dirs) EXPECT_EQ(dirName(c.path), c.dir) << c.path;
  for (const char* absolute : {"C:\\Tarnel", "d:/Tools", "C:\\", "\\\\server\\share", "\\\\server\\share\\Tarnel"}) {
    EXPECT_TRUE(isAbsolutePath(absolute)) << absolute;
  }
  // Each of these lacks a drive letter followed by a separator ("1:\\x" has a digit, "C:Tarnel" no
  // separator) or is a UNC path without both server and share.
  for (const char* relative : {"Tarnel", "C:Tarnel", "C:", "\\Tarnel", "/Tarnel", "\\\\server", "\\\\\\x", "1:\\x", ""}) {
    EXPECT_FALSE(isAbsolutePath(relative)) << relative;
  }
  EXPECT_EQ(joinPath("C:\\Users\\a", "Tarnel"), "C:\\Users\\a\\Tarnel");
  // No separator is added after one that already ends the folder.
  EXPECT_EQ(joinPath("C:\\", "Tarnel"), "C:\\Tarnel");
  EXPECT_EQ(joinPath("C:/x/", "y"), "C:/x/y");
  EXPECT_EQ(joinPath("", "gost.exe"), "gost.exe");
  EXPECT_STREQ(exeSuffix(), ".exe");
}

#else

TEST(Paths, ConfigDirFollowsAppDataThenXdgThenHome) {
  struct Case {
    std::optional<std::string> appData, xdg, home;
    std::string expected;
  };
  // Each row sets or removes all three variables, so nothing leaks in from the test's own
  // environment. The order checked is APPDATA, then an absolute XDG_CONFIG_HOME, then
  // HOME/.config.
  const Case cases[] = {
      {"/w/roaming", "/x/config", "/home/u", "/w/roaming"},
      {std::nullopt, "/x/config", "/home/u", "/x/config"},
      {std::nullopt, "relative/config", "/home/u", "/home/u/.config"},  // XDG says: ignore relative
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv appData("APPDATA", c.appData), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(configDir(), c.expected) << c.appData.value_or("-") << " " << c.xdg.value_or("-");
  }
}

TEST(Paths, HomeBasedFolders) {
  {
    ScopedEnv home("HOME", "/home/用户");
    EXPECT_EQ(localAppDataDir(), "/home/用户/.local/share");
    EXPECT_EQ(desktopDir(), "/home/用户/Desktop");
  }
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(localAppDataDir(), "");
  EXPECT_EQ(desktopDir(), "");
}

TEST(Paths, TempDirFollowsTmpdir) {
  {
    // Both trailing slashes go, not just one.
    ScopedEnv tmp("TMPDIR", "/var/tmp/x//");
    EXPECT_EQ(tempDir(), "/var/tmp/x");
  }
  ScopedEnv tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(tempDir(), "/tmp");
}

TEST(Paths, DirNameAndJoin) {
  struct Case {
    const char* path;
    const char* dir;
  };
  const Case dirs[] = {
      {"/opt/tarnel/tarneld", "/opt/tarnel"},
      {"/tarneld", "/"},
      {"a//b", "a"},
      {"a/b/", "a/b"},
      {"tarneld", ""},
      {"", ""},
  };
  for (const Case& c : dirs) EXPECT_EQ(dirName(c.path), c.dir) << c.path;
  EXPECT_TRUE(isAbsolutePath("/opt/tarnel"));
  // A Windows-style path counts as relative here, since only a leading '/' makes a POSIX path
  // absolute.
  for (const char* relative : {"tarnel", "./tarnel", "C:\\Tarnel", ""}) EXPECT_FALSE(isAbsolutePath(relative)) << relative;
  EXPECT_EQ(joinPath("/home/u", ".config"), "/home/u/.config");
  EXPECT_EQ(joinPath("/", "tmp"), "/tmp");
  EXPECT_EQ(joinPath("", "gost"), "gost");
  EXPECT_STREQ(exeSuffix(), "");
}

#endif

}  // namespace
}  // namespace tarnel::platform
