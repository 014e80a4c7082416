/*
 * Tests the platform file layer against real folders: plain and synced writes with a replace,
 * piecewise writing through FileWriter and reading through readFilePieces, a HeldFile that blocks
 * changes on Windows while open, folder listing by kind, and finalPath resolution. The first four
 * tests remove and recreate their own folder under the system temp directory, so a leftover from
 * an earlier run cannot change the outcome, and the last two use testing::TempDir. A missing file
 * is checked to be told apart from a failure, through the ok(), exists and optional values the
 * functions return.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

TEST(Files, WriteReadReplace) {
  auto dir = (std::filesystem::temp_directory_path() / "tarnel-files-test" / "a" / "b").string();
  // Two levels up from "a/b" is "tarnel-files-test", so the whole chain is created from scratch
  // and state.json starts out missing.
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path().parent_path());
  ASSERT_TRUE(createDirectories(dir, 0700).ok());
  // A second call on a chain that already exists must succeed rather than report the folder as an
  // error.
  ASSERT_TRUE(createDirectories(dir, 0700).ok());  // existing is fine

  std::string target = dir + "/state.json";
  // A missing file is a successful read with exists false, not an error.
  auto missing = readFile(target);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->exists);

  ASSERT_TRUE(writeFile(target, "old", 0600).ok());
  ASSERT_TRUE(writeFileSynced(target + ".tmp", "new", 0600).ok());
  ASSERT_TRUE(replaceFile(target + ".tmp", target).ok());
  auto content = readFile(target);
  ASSERT_TRUE(content.ok());
  EXPECT_TRUE(content->exists);
  EXPECT_EQ(content->bytes, "new");
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
}

TEST(Files, DirectoryInTheWayIsAnError) {
  auto base = std::filesystem::temp_directory_path() / "tarnel-files-test-2";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  ASSERT_TRUE(writeFile((base / "file").string(), "x", 0600).ok());
  // "file" is a regular file, so a folder cannot be made below it.
  EXPECT_FALSE(createDirectories((base / "file" / "sub").string(), 0700).ok());
  EXPECT_FALSE(readFile(base.string()).ok());  // a directory is not a readable file
}

// A file larger than one read piece, written in uneven pieces, comes back whole and in order.
TEST(Files, WrittenAndReadInPieces) {
  auto base = std::filesystem::temp_directory_path() / "tarnel-files-test-3";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  const std::string path = (base / "download.bin").string();
  // No size for a missing file.
  EXPECT_FALSE(fileSize(path).has_value());
  EXPECT_FALSE(readFilePieces(path, [](std::string_view) {}).ok());  // missing

  std::string expected;
  // Builds "0,1,2,..." to at least 200,000 bytes, more than one 64 KiB read piece, so reading must
  // take several pieces.
  for (int i = 0; expected.size() < 200'000; ++i) expected += std::to_string(i) + ",";
  {
    FileWriter writer;
    // Writing before open fails instead of writing nowhere.
    EXPECT_FALSE(writer.write("before open").ok());
    ASSERT_TRUE(writer.open(path, 0644).ok());
    // Steps of 7001 make uneven pieces, about 29 writes; substr clamps the last one to what is
    // left.
    for (std::size_t at = 0; at < expected.size(); at += 7001) {
      ASSERT_TRUE(writer.write(std::string_view(expected).substr(at, 7001)).ok());
    }
    ASSERT_TRUE(writer.close().ok());
    EXPECT_TRUE(writer.close().ok());  // twice is fine
  }
  EXPECT_EQ(fileSize(path), expected.size());

  std::string read;
  int pieces = 0;
  ASSERT_TRUE(readFilePieces(path, [&](std::string_view piece) {
                read.append(piece);
                ++pieces;
              }).ok());
  EXPECT_EQ(read, expected);
  // More than one piece proves the content was delivered in pieces, not whole.
  EXPECT_GT(pieces, 1);

  {
    FileWriter again;  // opening truncates; the destructor closes
    ASSERT_TRUE(again.open(path, 0644).ok());
    ASSERT_TRUE(again.write("short").ok());
  }
  // Only "short" remains, so the earlier 200,000 bytes were truncated by the second open.
  EXPECT_EQ(readFile(path)->bytes, "short");
}

// A held file reads whole, again from its start; on Windows nobody can write, rename or
// remove it meanwhile, and once it is closed they can.
TEST(Files, AHeldFileCannotBeChangedUntilItIsClosed) {
  auto base = std::filesystem::temp_directory_path() / "tarnel-files-test-4";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  const std::string path = (base / "installer.exe").string();
  HeldFile held;
  EXPECT_FALSE(held.open(path).ok());  // missing
  // Reading a HeldFile that was never opened successfully fails.
  EXPECT_FALSE(held.readPieces([](std::string_view) {}).ok());
  ASSERT_TRUE(writeFile(path, "checked bytes", 0644).ok());
  ASSERT_TRUE(held.open(path).ok());
  // Two rounds show each readPieces starts again from the beginning of the file.
  for (int round = 0; round < 2; ++round) {
    std::string read;
    ASSERT_TRUE(held.readPieces([&](std::string_view piece) { read.append(piece); }).ok());
    EXPECT_EQ(read, "checked bytes");
  }
  // Holding shares reading, so other readers are not blocked.
  EXPECT_TRUE(readFile(path).ok()) << "others may still read it";
#ifdef _WIN32
  EXPECT_FALSE(writeFile(path, "swapped", 0644).ok());
  ASSERT_TRUE(writeFile((base / "other").string(), "other bytes", 0644).ok());
  EXPECT_FALSE(replaceFile((base / "other").string(), path).ok());
  std::error_code failed;
  // The error_code overload reports the refused rename instead of throwing.
  std::filesystem::rename(path, base / "moved.exe", failed);
  EXPECT_TRUE(failed) << "renamed while held";
#endif
  held.close();
  // Once closed, the file can be written again.
  EXPECT_TRUE(writeFile(path, "changed", 0644).ok());
  EXPECT_EQ(readFile(path)->bytes, "changed");
}

// What a folder holds, each by its kind (links: files_posix_test.cpp, Wine makes none).
TEST(Files, ListFolderNamesEachEntryByItsKind) {
  testing::TempDir base("tarnel-list");
  const std::string sub = joinPath(base.path(), "sub");
  ASSERT_TRUE(createDirectories(joinPath(sub, "deeper"), 0700).ok());
  ASSERT_TRUE(writeFile(joinPath(base.path(), "a.txt"), "a", 0644).ok());

  auto listed = listFolder(base.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::map<std::string, FolderEntry::Kind> kinds;
  // Keyed by full path, so the order in which entries are listed does not matter.
  for (const FolderEntry& e : *listed) kinds[e.path] = e.kind;
  const std::map<std::string, FolderEntry::Kind> expected = {{joinPath(base.path(), "a.txt"), FolderEntry::Kind::kFile},
                                                             {sub, FolderEntry::Kind::kFolder}};
  // "deeper" is absent: listing is not recursive.
  EXPECT_EQ(kinds, expected);
  auto missing = listFolder(joinPath(base.path(), "none"));
  ASSERT_TRUE(missing.ok()) << "a missing folder holds nothing";
  EXPECT_TRUE(missing->empty());
  EXPECT_FALSE(listFolder(joinPath(base.path(), "a.txt")).ok()) << "a file is no folder";
}

// The name the system gives a folder: ".." resolved, the other separator taken.
TEST(Files, FinalPathIsTheSystemsNameOfAFolder) {
  testing::TempDir base("tarnel-final");
  const std::string real = joinPath(base.path(), "real");
  // "other" exists so the ".." path below passes through a real folder.
  ASSERT_TRUE(createDirectories(joinPath(base.path(), "other"), 0700).ok());
  ASSERT_TRUE(createDirectories(real, 0700).ok());
  const auto expected = finalPath(real);
  ASSERT_TRUE(expected.has_value());
  EXPECT_TRUE(isAbsolutePath(*expected)) << *expected;
  // Mixes "/" with joinPath's separator and a ".." step; both must resolve to the same name.
  EXPECT_EQ(finalPath(base.path() + "/other/../real"), expected);
  EXPECT_EQ(finalPath(joinPath(real, ".")), expected);
  // A path that does not exist has no final name.
  EXPECT_FALSE(finalPath(joinPath(base.path(), "none")).has_value());
}
}  // namespace
}  // namespace tarnel::platform
