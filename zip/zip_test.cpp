/*
 * Checks the zip reader and writer against archives built in the test itself: good ones read back
 * in order and intact, damaged or unsafe ones are refused with a telling error, and what the
 * writer makes opens in the reader. The damage is done by patching little-endian fields at offsets
 * from `centralRecord`, which gives a central directory record by index, or the end record for -1.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "testsupport/test_zip.h"
#include "zip/zip.h"

namespace tarnel::zip {
namespace {

using testsupport::centralRecord;
using testsupport::put16;
using testsupport::put32;
using testsupport::zipOf;

// 200000 lowercase letters, repetitive enough to deflate to under half its size; the largest
// product, 199999 * 7919 = 1583792081, still fits an int.
const std::string kBig = [] {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += char('a' + (i * 7919) % 26);
  return s;
}();

TEST(ZipArchive, ReadsEntriesInArchiveOrder) {
  // Mixes a large file, a directory, non-ASCII content with CRLF, and an empty file, so each kind
  // of entry is read back.
  std::string zip = zipOf({{"tarneld.exe", kBig}, {"docs/", ""}, {"docs/README.txt", "说明\r\n", false}, {"empty", ""}});
  auto archive = ZipArchive::open(zip);
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  const auto& entries = archive->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "tarneld.exe");
  EXPECT_TRUE(entries[1].directory);
  EXPECT_FALSE(entries[2].directory);
  const std::string expected[] = {kBig, "", "说明\r\n", ""};
  for (size_t i = 0; i < entries.size(); ++i) {
    auto content = archive->read(entries[i]);
    ASSERT_TRUE(content.ok()) << entries[i].name << ": " << content.error().text();
    EXPECT_EQ(*content, expected[i]) << entries[i].name;
  }
}

// Each case damages a good two-entry archive in one way; opening must fail naming why.
TEST(ZipArchive, RefusesBrokenOrUnsafeArchives) {
  const std::string good = zipOf({{"a.exe", kBig}, {"b.txt", "hello", false}});
  // Offsets below are the format's field positions: in a central record 8 flags, 10 method, 16
  // CRC-32, 20 compressed size, 24 size, 28 name length, 42 local header offset; in the end record
  // 8 and 10 the entry counts, 16 the directory offset.
  const size_t cd0 = centralRecord(good, 0), cd1 = centralRecord(good, 1), end = centralRecord(good, -1);
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* error;
  } cases[] = {
      {"empty input", [] { return std::string(); }, "no end of central directory"},
      {"not a zip", [] { return std::string(4096, 'x'); }, "no end of central directory"},
      {"cut in the middle", [&] { return good.substr(0, good.size() / 2); }, "no end of central directory"},
      {"wrong CRC", [&] { auto z = good; put32(z, cd0 + 16, 0x12345678); return z; }, "CRC-32 mismatch"},
      {"stored size too large", [&] { auto z = good; put32(z, cd1 + 24, 6); return z; }, "size does not match"},
      {"inflated size too small", [&] { auto z = good; put32(z, cd0 + 24, 100); return z; }, "size does not match"},
      {"damaged deflate data", [&] { auto z = good; for (int i = 40; i < 60; ++i) z[size_t(i)] = '\xff'; return z; },
       "a.exe"},
      {"compressed size past the directory", [&] { auto z = good; put32(z, cd0 + 20, 0x7fffffff); return z; },
       "outside the archive"},
      {"local header offset past the directory", [&] { auto z = good; put32(z, cd1 + 42, std::uint32_t(end)); return z; },
       "outside the archive"},
      {"directory offset past the end", [&] { auto z = good; put32(z, end + 16, std::uint32_t(good.size())); return z; },
       "outside the archive"},
      {"fewer entries than the end says", [&] { auto z = good; put16(z, end + 8, 3); put16(z, end + 10, 3); return z; },
       "holds 2 entries"},
      {"unknown method", [&] { auto z = good; put16(z, cd1 + 10, 12); return z; },
       "compression method 12"},
      {"encrypted", [&] { auto z = good; put16(z, cd1 + 8, 1); return z; }, "encrypted"},
      {"local name differs", [&] { auto z = good; z[30] = 'X'; return z; }, "bad a.exe header"},
      {"zip64 marker", [&] { auto z = good; put32(z, cd0 + 24, 0xffffffff); return z; }, "zip64"},
  };
  // Only a substring of the error text is checked, so messages may carry more detail around it.
  for (const Case& c : cases) {
    auto archive = ZipArchive::open(c.make());
    ASSERT_FALSE(archive.ok()) << c.what;
    EXPECT_NE(archive.error().text().find(c.error), std::string::npos) << c.what << ": " << archive.error().text();
  }
}

TEST(ZipArchive, RefusesNamesThatLeaveTheDirectory) {
  std::vector<std::pair<std::string, std::string>> archives;  // what is wrong, the archive
  // Covers parent steps, Unix and Windows absolute paths, drive-relative names, and bare or
  // trailing "..".
  for (const char* name : {"../tarneld.exe", "a/../../b", "/etc/passwd", "\\Windows\\x.exe", "C:\\x.exe", "C:x.exe",
                           "..", "a/.."}) {
    archives.emplace_back(name, zipOf({{name, "x"}}));
  }
  std::string nameless = zipOf({{"x", "x"}});
  // Name length 0 is patched in after writing, since a writer will not produce an empty name.
  put16(nameless, centralRecord(nameless, 0) + 28, 0);  // a writer refuses an empty name
  archives.emplace_back("no name", nameless);
  for (const auto& [what, zip] : archives) {
    auto archive = ZipArchive::open(zip);
    ASSERT_FALSE(archive.ok()) << what;
    EXPECT_NE(archive.error().text().find("unsafe entry name"), std::string::npos) << what << ": " << archive.error().text();
  }
  // A nested path with extra dots in the file name must still open, so the name check rejects only
  // "..".
  EXPECT_TRUE(ZipArchive::open(zipOf({{"sub/dir/a.b.txt", "x"}})).ok());
}

// Every prefix and every single damaged byte of a small archive: opening never reads
// outside the bytes (the sanitizers watch), and what it accepts reads back intact.
TEST(ZipArchive, SurvivesEveryTruncationAndByteFlip) {
  const std::string good = zipOf({{"a.exe", "some program bytes, some program bytes"}, {"b.txt", "text", false}});
  auto check = [&](const std::string& bytes) {
    auto archive = ZipArchive::open(bytes);
    // A damaged archive may still open if the damage missed every checked field; only then must
    // every entry read back.
    if (!archive) return;
    for (const ZipEntry& e : archive->entries()) {
      auto content = archive->read(e);
      ASSERT_TRUE(content.ok()) << content.error().text();
      // Reading must honour the size the directory declares, not merely succeed.
      ASSERT_EQ(content->size(), e.size);
    }
  };
  // Every strict prefix, starting from the empty string.
  for (size_t n = 0; n < good.size(); ++n) check(good.substr(0, n));
  for (size_t i = 0; i < good.size(); ++i) {
    // Flips the lowest bit, the highest bit, and the whole byte at each position.
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string bad = good;
      bad[i] = char(bad[i] ^ flip);
      check(bad);
    }
  }
}

// What the writer makes reads back through the reader: names (UTF-8, marked so),
// methods, sizes, CRC-32s as zlib computes them, and the entries' time.
TEST(ZipWriter, WritesWhatTheReaderReadsBack) {
  // Odd seconds are chosen because the format stores seconds halved: 57 is stored as 28.
  ZipWriter writer({2026, 12, 18, 9, 38, 57});
  ASSERT_TRUE(writer.add("logs/tarneld.log", kBig).ok());
  ASSERT_TRUE(writer.add("说明.txt", "诊断信息\r\n", ZipWriter::Method::kStored).ok());
  ASSERT_TRUE(writer.add("empty", "").ok());
  const std::string zip = writer.finish();
  // Shows the default method really deflated the repetitive content.
  EXPECT_LT(zip.size(), kBig.size() / 2) << "deflated";

  auto archive = ZipArchive::open(zip);
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"logs/tarneld.log", kBig}, {"说明.txt", "诊断信息\r\n"}, {"empty", ""}};
  ASSERT_EQ(archive->entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ZipEntry& e = archive->entries()[i];
    const auto& [name, content] = expected[i];
    EXPECT_EQ(e.name, name);
    // Only the second entry was added as stored (method 0); the rest take the default, deflate
    // (8).
    EXPECT_EQ(e.method, i == 1 ? 0 : 8) << name;
    EXPECT_EQ(e.size, content.size()) << name;
    EXPECT_EQ(e.crc32, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size()))))
        << name;
    auto read = archive->read(e);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, content) << name;
    const std::size_t record = centralRecord(zip, int(i));
    // Reads a 16-bit little-endian field of this entry's central record.
    auto field = [&](std::size_t off) { return unsigned(std::uint8_t(zip[record + off]) | std::uint8_t(zip[record + off + 1]) << 8); };
    EXPECT_EQ(field(8) & 0x800, 0x800u) << "UTF-8 flag of " << name;
    // Time packs hour << 11, minute << 5, second / 2; here 9, 38 and 28.
    EXPECT_EQ(field(12), (9u << 11) | (38u << 5) | (57u / 2)) << "time of " << name;
    // Date packs (year - 1980) << 9, month << 5, day; 2026 gives 46.
    EXPECT_EQ(field(14), (46u << 9) | (12u << 5) | 18u) << "date of " << name;
  }
}

TEST(ZipWriter, SameEntriesGiveTheSameBytesAndBadOnesAreRefused) {
  auto build = [] {
    ZipWriter writer;
    EXPECT_TRUE(writer.add("a.txt", "alpha").ok());
    // A failed add must leave both the body and the directory untouched; the entry count of 2
    // below checks that.
    EXPECT_FALSE(writer.add("", "nameless").ok());  // refused, and nothing of it is written
    EXPECT_TRUE(writer.add("b.txt", "beta").ok());
    return writer.finish();
  };
  const std::string first = build();
  // Two writers on the default time must give identical bytes.
  EXPECT_EQ(first, build());
  auto archive = ZipArchive::open(first);
  ASSERT_TRUE(archive.ok()) << archive.error().text();
  EXPECT_EQ(archive->entries().size(), 2u);
  // With no entries, `finish` still yields an archive the reader accepts.
  EXPECT_TRUE(ZipArchive::open(ZipWriter().finish()).ok()) << "an empty archive";
}

}  // namespace
}  // namespace tarnel::zip
