#include "platform/file_security.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

// A label is taken as ours only when it keeps a lower process from reading the folder
// and everything made in it: anything less is set again.
TEST(FileSecurity, OnlyAMediumNoReadUpLabelHandedDownCounts) {
  const struct {
    const char* sddl;
    bool keeps;
  } cases[] = {
      {kMediumNoReadUpLabel, true},
      {"S:AI(ML;OICIID;NRNWNX;;;ME)", true},           // inherited from a parent labelled so
      {"S:(ML;CIOI;NRNWNX;;;S-1-16-8192)", true},      // the level by its SID, flags in another order
      {"S:(ML;OICI;0x7;;;ME)", true},                  // the policy as a number
      {"", false},                                      // no label: medium, no-write-up only, by default
      {"S:", false},
      {"S:(ML;OICI;NW;;;ME)", false},                  // the default policy: lower processes still read
      {"S:(ML;OICI;NWNX;;;ME)", false},
      {"S:(ML;;NRNWNX;;;ME)", false},                  // the folder only: the files in it stay readable
      {"S:(ML;CI;NRNWNX;;;ME)", false},                // subfolders only
      {"S:(ML;OICINP;NRNWNX;;;ME)", false},            // one level down only
      {"S:(ML;OICIIO;NRNWNX;;;ME)", false},            // not on the folder itself
      {"S:(ML;OICI;NRNWNX;;;LW)", false},              // low: a low process reads it
      {"S:(ML;OICI;NRNWNX;;;HI)", false},              // high: our own medium process could not write it
      {"S:(AU;OICISA;FA;;;WD)(ML;OICI;NRNWNX;;;ME)", true},   // an audit entry beside it
      {"S:(ML;OICI;NW;;;LW)(ML;OICI;NRNWNX;;;ME)", false},    // Windows heeds the first label only
      {"S:(ML;OICI;NRNWNX;;)", false},                 // cut short
      {"D:(A;;FA;;;WD)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keepsLowerIntegrityOut(c.sddl), c.keeps) << c.sddl;
}

// What the installer and the daemon make is their user's own, and they can close it.
TEST(FileSecurity, AFreshFolderAndFileAreOursAndCanBeClosed) {
  testing::TempDir base("tarnel-security");
  const std::string dir = joinPath(base.path(), "Tarnel"), file = joinPath(dir, "state.json");
  ASSERT_TRUE(createDirectories(dir, 0755).ok());
  ASSERT_TRUE(writeFile(file, "{}", 0644).ok());
  for (const std::string& path : {dir, file}) {
    auto other = ownedByAnotherUser(path);
    ASSERT_TRUE(other.ok()) << other.error().text();
    EXPECT_FALSE(*other) << path;
    Status closed = restrictToOwner(path);
    EXPECT_TRUE(closed.ok()) << path << ": " << describe(closed);
  }
  EXPECT_FALSE(ownedByAnotherUser(joinPath(dir, "none")).ok()) << "no owner to tell of";
  EXPECT_FALSE(restrictToOwner(joinPath(dir, "none")).ok());
  EXPECT_EQ(readFile(file)->bytes, "{}") << "still ours to read";
}

}  // namespace
}  // namespace tarnel::platform
