/*
 * Checks startupPassword against a table of option, file and standard-input cases and against its
 * two error paths. Standard input is imitated by a temporary stream holding each case's text, and
 * the password file lives in a temporary folder.
 */
#include "client/password_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/strings.h"
#include "client/texts.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream holding `text`, as standard input would.
std::unique_ptr<std::FILE, Closer> input(const std::string& text) {
  // The stream is rewound after writing so the reader starts at its first byte; Closer closes it
  // when the pointer goes away.
  std::unique_ptr<std::FILE, Closer> f(std::tmpfile());
  std::fputs(text.c_str(), f.get());
  std::rewind(f.get());
  return f;
}

TEST(StartupPassword, FromTheOptionStandardInputOrAFile) {
  platform::testing::TempDir dir("tarnel-password");
  const std::string file = platform::joinPath(dir.path(), "password.txt");
  // The spaces around the password stay in it; only the CRLF and the second line are cut.
  const std::string content = " pass word \r\nsecond line\n";
  ASSERT_TRUE(platform::writeFile(file, content, 0600).ok());
  struct Case {
    std::string option, file, input, want;
  } cases[] = {
      {"p@ss", "", "ignored\n", "p@ss"},
      {"", "", "ignored\n", ""},
      {"-", "", "密码 with spaces \n", "密码 with spaces "},
      {"-", "", "crlf\r\nnext\n", "crlf"},
      {"-", "", "no line end", "no line end"},
      {"-", "", "", ""},
      {"", file, "ignored\n", " pass word "},
  };
  for (const Case& c : cases) {
    auto got = startupPassword(c.option, c.file, input(c.input).get());
    ASSERT_TRUE(got.ok()) << c.option << c.file << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.option << c.file;
  }
  EXPECT_EQ(platform::readFile(file)->bytes, content);  // left as it was
}

TEST(StartupPassword, Errors) {
  // Both options at once are refused before the file is read, so x.txt need not exist.
  auto both = startupPassword("p", "x.txt", input("").get());
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(), daemon::texts::kPasswordTwice);
  const std::string absent = platform::joinPath(platform::tempDir(), "no-such-password-file");
  auto missing = startupPassword("", absent, input("").get());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), strprintf(daemon::texts::kPasswordFileMissing, absent.c_str()));
}

}  // namespace
}  // namespace tarnel
