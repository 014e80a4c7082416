#include "platform/log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/paths.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

using testing::toPath;

// A log file of its own under the temporary directory; the logger goes back to
// standard error afterwards.
class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { setupLog(""); }
  std::string contents() const {
    std::ifstream in(toPath(file_), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(contents());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  testing::TempDir dir_{"tarnel-log"};
  std::string file_ = joinPath(dir_.path(), "gui 日志.log");
};

// "YYYY/MM/DD HH:MM:SS" of a Unix time in the local zone, by the C library.
std::string localStamp(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

TEST(Log, LineFormat) {
  EXPECT_EQ(formatLogLine("[tarnel-client] ", "已登录 13800000000", 2026, 12, 16, 9, 38, 57),
            "2026/12/16 09:38:57 [tarnel-client] 已登录 13800000000\n");
  EXPECT_EQ(formatLogLine("[tarnel-gui] ", "ends with a line end\n", 1999, 1, 2, 23, 4, 5),
            "1999/01/02 23:04:05 [tarnel-gui] ends with a line end\n");
  EXPECT_EQ(formatLogLine("", "", 2026, 3, 4, 0, 0, 0), "2026/03/04 00:00:00 \n");
}

// Engine output, control-plane texts and error texts reach the log as they come: a
// line break inside one must not start a line of its own that a reader takes for ours.
TEST(Log, LineBreaksInsideAMessageCannotForgeALine) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"gost> a\n2026/01/01 00:00:00 [tarnel-client] 已登录 x",
       "gost> a\\n2026/01/01 00:00:00 [tarnel-client] 已登录 x"},
      {"bad\r\nforged", "bad\\r\\nforged"},
      {"carriage\rreturn", "carriage\\rreturn"},
      {"trailing line ends\r\n\n", "trailing line ends"},
      {"\n", ""},
      // A terminal's escapes and bidirectional controls would change what a reader sees.
      {"拉取配置失败: \x1b[2J\x1b[31mmessage", "拉取配置失败: \\x1b[2J\\x1b[31mmessage"},
      {"name \u202egnp.exe", "name \\u202egnp.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatLogLine("[p] ", c.message, 2026, 1, 2, 3, 4, 5),
              std::string("2026/01/02 03:04:05 [p] ") + c.shown + "\n")
        << c.message;
  }
}

TEST_F(LogFileTest, LinesCarryLocalTimeAndThePrefixBeforeTheMessage) {
  ASSERT_TRUE(setupLog("[tarnel-gui] ", file_));
  std::time_t before = std::time(nullptr);
  logf("已拉起 %s pid=%d", "C:\\Tarnel\\tarneld.exe", 4242);
  std::time_t after = std::time(nullptr);
  auto written = lines();
  ASSERT_EQ(written.size(), 1u);
  const std::string& line = written[0];
  ASSERT_GT(line.size(), 20u);
  std::string stamp = line.substr(0, 19);
  EXPECT_GE(stamp, localStamp(before));
  EXPECT_LE(stamp, localStamp(after));
  EXPECT_EQ(line.substr(19), " [tarnel-gui] 已拉起 C:\\Tarnel\\tarneld.exe pid=4242");
}

TEST_F(LogFileTest, AppendsToWhatIsThere) {
  std::ofstream(toPath(file_), std::ios::binary) << "earlier run\n";
  ASSERT_TRUE(setupLog("[p] ", file_));
  logLine("first\n");
  logLine("second");
  auto written = lines();
  ASSERT_EQ(written.size(), 3u) << contents();
  EXPECT_EQ(written[0], "earlier run");
  EXPECT_TRUE(written[1].ends_with(" [p] first")) << written[1];
  EXPECT_TRUE(written[2].ends_with(" [p] second")) << written[2];
}

TEST_F(LogFileTest, AnUnopenableFileIsReported) {
  EXPECT_FALSE(setupLog("[p] ", joinPath(joinPath(dir_.path(), "missing dir"), "x.log")));
  EXPECT_TRUE(setupLog("[p] ", file_));
}

// A daemon that logs an error every cycle for months must not fill the disk: two files
// at most, the newest lines in the current one.
TEST_F(LogFileTest, RotationKeepsTwoFilesAndTheNewestLines) {
  std::ofstream(toPath(file_), std::ios::binary) << std::string(kLogRotateAt - 10, 'x') << "\n";  // an earlier run's
  ASSERT_TRUE(setupLog("[tarnel-client] ", file_, kLogRotateAt));
  const std::string filler(200, 'z');
  std::uint64_t written = 0;
  int n = 0;
  for (; written < 20 * 1024 * 1024; ++n) {
    logf("拉取配置失败: %d %s", n, filler.c_str());
    written += 250;
  }
  logLine("the newest line");
  const std::uint64_t current = fs::file_size(toPath(file_));
  const std::uint64_t previous = fs::file_size(toPath(file_ + ".1"));
  EXPECT_LE(current, kLogRotateAt);
  EXPECT_LE(previous, kLogRotateAt);
  EXPECT_GT(previous, kLogRotateAt - 300);  // rotated only when full
  EXPECT_TRUE(lines().back().ends_with("[tarnel-client] the newest line")) << lines().back();
  // Nothing lost at the seam: the old file ends with the line before the current file's first.
  std::ifstream old(toPath(file_ + ".1"), std::ios::binary);
  std::string last, line;
  while (std::getline(old, line)) last = line;
  const std::string first = lines().front();
  const int lastNumber = std::stoi(last.substr(last.find(": ") + 2));
  EXPECT_EQ(first.substr(first.find(": ") + 2, std::to_string(lastNumber + 1).size() + 1),
            std::to_string(lastNumber + 1) + " ");
}

TEST_F(LogFileTest, LinesFromManyThreadsNeverInterleave) {
  ASSERT_TRUE(setupLog("[tarnel-client] ", file_));
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) logf("gost> 线程 %d 行 %d %s", t, i, std::string(100, 'z').c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  const std::regex shape(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[tarnel-client\] gost> 线程 (\d) 行 (\d+) z{100})");
  std::set<std::pair<int, int>> seen;
  for (const std::string& line : lines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace tarnel::platform
