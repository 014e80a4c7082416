// The label as Windows reads it (Windows only). Wine 8 parses and accepts a label but
// keeps none on a file (it reads back empty), nor an access list beyond the Unix mode
// bits it maps one to, so these tests look at the label the code asks for through the
// system's own parser, and at the calls a start makes succeeding.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/file_security.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_helpers.h"
#include "platform/win_text.h"

namespace tarnel::platform {
namespace {

// One label entry: medium integrity, no read, write or execute up, handed down to files and folders.
TEST(FileSecurityWin, TheLabelAskedForIsWhatTheSystemReadsInIt) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(kMediumNoReadUpLabel).c_str(),
                                                                   SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
  ASSERT_TRUE(present && sacl);
  ASSERT_EQ(sacl->AceCount, 1);
  void* raw = nullptr;
  ASSERT_TRUE(GetAce(sacl, 0, &raw));
  const auto* ace = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(raw);
  EXPECT_EQ(ace->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
  EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(ace->Mask, DWORD(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP |
                             SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP));
  unsigned char medium[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof medium;
  ASSERT_TRUE(CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &size));
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), medium));
  LocalFree(descriptor);
}

TEST(FileSecurityWin, LabellingAFreshFolderAndReadingItBackSucceed) {
  testing::TempDir base("tarnel-label");
  const std::string dir = joinPath(base.path(), "Tarnel");
  ASSERT_TRUE(createDirectories(dir, 0700).ok());
  for (int round = 0; round < 2; ++round) {
    Status labelled = labelMediumNoReadUp(dir);
    EXPECT_TRUE(labelled.ok()) << describe(labelled);
    auto label = integrityLabelOf(dir);
    EXPECT_TRUE(label.ok()) << label.error().text() << ": a label is read with READ_CONTROL alone";
  }
}

}  // namespace
}  // namespace tarnel::platform
