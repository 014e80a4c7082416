// The install folder's decisions on the real machine (under Wine on the Windows build):
// what the system itself says about a folder this user just made.
#include <gtest/gtest.h>

#include "installer/install.h"
#include "installer/install_folder.h"
#include "installer/machine.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"
#include "testsupport/test_zip.h"

namespace tarnel::installer {
namespace {

using platform::joinPath;

TEST(InstallFolderOnThisMachine, ResolvesDotDotAndKnowsItsOwnFolder) {
  platform::testing::TempDir base("tarnel-install-folder");
  const std::string real = joinPath(base.path(), "Real"), other = joinPath(base.path(), "Other");
  ASSERT_TRUE(platform::createDirectories(real, 0755).ok());
  ASSERT_TRUE(platform::createDirectories(other, 0755).ok());
  ASSERT_TRUE(platform::writeFile(joinPath(real, "notes.txt"), "mine", 0644).ok());
  auto machine = realMachine();
  const auto system = platform::finalPath(real);
  ASSERT_TRUE(system.has_value());

  // The typed path climbs out of Other with "..", so its text differs from Real's; canonicalPath
  // must resolve it before asking the system, and normalizedPath takes any "\\?\" prefix off the
  // system's name.
  const std::string typed = joinPath(joinPath(other, ".."), "Real");
  EXPECT_EQ(canonicalPath(*machine, typed), normalizedPath(*system));
  // Tarnel does not exist yet, so canonicalPath cuts pieces off until finalPath names a parent
  // (Real), then puts "\Tarnel" back.
  EXPECT_EQ(canonicalPath(*machine, joinPath(typed, "Tarnel")), normalizedPath(*system) + "\\Tarnel")
      << "a folder yet to be made: its parent as the system names it";
  // isInside ignores letter case, so a folder yet to be made still counts as lying in Real.
  EXPECT_TRUE(isInside(canonicalPath(*machine, joinPath(typed, "Tarnel")), canonicalPath(*machine, real)));

  const std::string payload = testsupport::zipOf({{"README.txt", "read me"}});
  Installer setup(*machine, payload);
  // This user made Real and notes.txt, so neither the folder nor anything in it has another owner.
  Status ours = setup.checkFolderIsOurs(real);
  EXPECT_TRUE(ours.ok()) << describe(ours);
  Status closed = machine->restrictToOwner(real);
  EXPECT_TRUE(closed.ok()) << describe(closed);
}

}  // namespace
}  // namespace tarnel::installer
