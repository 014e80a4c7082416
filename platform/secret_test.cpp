/*
 * Checks secret protection on each platform. On Windows, each sample must seal without its plain
 * text being visible in the sealed bytes and open back to the same bytes, and damaged or foreign
 * input must be refused with an error. Elsewhere, both calls must return their input unchanged.
 */
#include "platform/secret.h"

#include <gtest/gtest.h>

namespace tarnel::platform {
namespace {

// The binary sample's length is given as 8 so that the embedded NUL does not end the string.
const std::string kSecrets[] = {"", "tok_3f9a-bearer", std::string("bin\0ary\xff", 8),
                                "中文密码 with spaces"};

#ifdef _WIN32

TEST(Secret, DpapiSealsAndOpensForTheSameUser) {
  EXPECT_TRUE(secretProtectionAvailable());
  for (const std::string& plain : kSecrets) {
    auto sealed = protectSecret(plain);
    ASSERT_TRUE(sealed.ok()) << sealed.error().text();
    // The empty sample is skipped because find("") always returns 0.
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos) << "plain text visible in the sealed bytes";
    }
    auto opened = unprotectSecret(*sealed);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_EQ(*opened, plain);
  }
}

TEST(Secret, DamagedOrForeignBytesDoNotOpen) {
  auto sealed = protectSecret("tok_3f9a-bearer");
  ASSERT_TRUE(sealed.ok());
  std::string damaged = *sealed;
  // Flips bits in a byte five from the end, inside the sealed data, so that the damaged copy must
  // fail to open.
  damaged[damaged.size() - 5] ^= 0x5a;
  for (const std::string& bad : {damaged, std::string("not sealed at all"), std::string()}) {
    auto opened = unprotectSecret(bad);
    ASSERT_FALSE(opened.ok()) << "opened " << bad.size() << " bytes";
    EXPECT_FALSE(opened.error().text().empty());
  }
}

#else

TEST(Secret, WithoutAKeyStoreProtectionIsTheIdentity) {
  EXPECT_FALSE(secretProtectionAvailable());
  for (const std::string& plain : kSecrets) {
    EXPECT_EQ(*protectSecret(plain), plain);
    EXPECT_EQ(*unprotectSecret(plain), plain);
  }
}

#endif

}  // namespace
}  // namespace tarnel::platform
