// Links in a folder (POSIX: Wine makes none, so the Windows build cannot show them).
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

TEST(FilesPosix, ALinkIsListedAsItselfAndFollowedByFinalPath) {
  testing::TempDir base("tarnel-links");
  const std::string real = joinPath(base.path(), "real"), link = joinPath(base.path(), "link");
  ASSERT_TRUE(createDirectories(real, 0700).ok());
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

  auto listed = listFolder(base.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  ASSERT_EQ(listed->size(), 2u);
  for (const FolderEntry& e : *listed) {
    EXPECT_EQ(e.kind, e.path == link ? FolderEntry::Kind::kLink : FolderEntry::Kind::kFolder) << e.path;
  }
  EXPECT_EQ(finalPath(link), finalPath(real));
}

}  // namespace
}  // namespace tarnel::platform
