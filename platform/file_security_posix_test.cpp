// Owners and modes on POSIX. Another user's file is made by handing it over with chown,
// which needs root (as the build machines run).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_security.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

constexpr uid_t kNobody = 65534;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(FileSecurityPosix, RestrictingTakesGroupAndOthersAway) {
  testing::TempDir base("tarnel-modes");
  const std::string dir = joinPath(base.path(), "Tarnel");
  ASSERT_TRUE(createDirectories(dir, 0755).ok());
  const struct {
    const char* name;
    mode_t before, after;
  } files[] = {{"README.txt", 0644, 0600}, {"tarneld", 0755, 0700}, {"notes", 0604, 0600}};
  for (const auto& f : files) {
    const std::string path = joinPath(dir, f.name);
    ASSERT_TRUE(writeFile(path, "x", 0600).ok());
    ASSERT_EQ(::chmod(path.c_str(), f.before), 0);
    ASSERT_TRUE(restrictToOwner(path).ok());
    EXPECT_EQ(modeOf(path), f.after) << f.name;
  }
  ASSERT_TRUE(restrictToOwner(dir).ok());
  EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(FileSecurityPosix, TellsAnotherUsersFileAndLinkFromOurs) {
  ASSERT_EQ(::geteuid(), 0u) << "handing a file to another user needs root";
  testing::TempDir base("tarnel-owners");
  const std::string theirs = joinPath(base.path(), "theirs"), ours = joinPath(base.path(), "ours");
  const std::string theirLink = joinPath(base.path(), "their-link");
  ASSERT_TRUE(writeFile(theirs, "x", 0644).ok());
  ASSERT_TRUE(writeFile(ours, "x", 0644).ok());
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  // Their link to our file: the link is what counts, not where it leads.
  ASSERT_EQ(::symlink(ours.c_str(), theirLink.c_str()), 0);
  ASSERT_EQ(::lchown(theirLink.c_str(), kNobody, kNobody), 0);
  const struct {
    std::string path;
    bool another;
  } cases[] = {{theirs, true}, {theirLink, true}, {ours, false}, {"/", false}};  // "/": root's, the system's
  for (const auto& c : cases) {
    auto another = ownedByAnotherUser(c.path);
    ASSERT_TRUE(another.ok()) << another.error().text();
    EXPECT_EQ(*another, c.another) << c.path;
  }
}

}  // namespace
}  // namespace tarnel::platform
