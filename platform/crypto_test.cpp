/*
 * Checks SHA-256 against fixed vectors both in one call and through the streaming hasher, and
 * checks random bytes for length and variation.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace tarnel::platform {
namespace {

TEST(Crypto, Sha256KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256Hex(c.input), c.hex) << "input of " << c.input.size() << " bytes";
    // Fed in uneven pieces (and an empty one), the hasher gives the same digest.
    Sha256Hasher hasher;
    hasher.update("");
    // 333-byte steps cut the million-byte input into 3003 full pieces and a 1-byte tail; shorter
    // inputs go in whole, and the empty one adds nothing.
    for (std::size_t at = 0; at < c.input.size(); at += 333) hasher.update(std::string_view(c.input).substr(at, 333));
    EXPECT_EQ(hexOf(hasher.finish()), c.hex) << "pieces of " << c.input.size() << " bytes";
  }
  // The raw digest's first and last bytes confirm that hexOf keeps byte order.
  Sha256Digest raw = sha256("abc");
  EXPECT_EQ(raw[0], 0xba);
  EXPECT_EQ(raw[31], 0xad);
}

TEST(Crypto, RandomBytesHaveTheAskedLengthAndDiffer) {
  EXPECT_EQ(randomBytes(0), "");
  std::string a = randomBytes(32), b = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tarnel::platform
