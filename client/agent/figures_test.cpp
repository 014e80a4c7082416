#include <gtest/gtest.h>

#include "client/agent/figures.h"

namespace tarnel::agent {
namespace {

gostx::ServiceStatus reading(const std::string& name, std::int64_t in, std::int64_t out, std::int64_t conns = 0) {
  gostx::ServiceStatus s;
  s.name = name;
  s.stats.inputBytes = in;
  s.stats.outputBytes = out;
  s.stats.currentConns = conns;
  return s;
}

TEST(FigureBook, RatesFollowTheCountersAndNeverGoBackwards) {
  struct Step {
    std::int64_t atMs, in, out;
    RateSample expected;  // {0,0,0}: no sample taken
  };
  // Readings of one service two seconds apart; the engine restarts before the fourth.
  const Step steps[] = {
      {10'000, 1000, 500, {0, 0, 0}},             // first reading: nothing to take a rate from
      {12'000, 5000, 2500, {12'000, 2000, 1000}},  // 4000 and 2000 bytes in 2 s
      {14'000, 5000, 2500, {14'000, 0, 0}},        // idle
      {16'000, 600, 200, {16'000, 300, 100}},      // counters restarted: counted from zero
      {17'000, 600, 200, {17'000, 0, 0}},          // gaps vary
  };
  FigureBook book;
  std::vector<RateSample> expected;
  for (const Step& step : steps) {
    book.record({reading("web", step.in, step.out)}, step.atMs, 1);
    if (step.expected[0] != 0) expected.push_back(step.expected);
    const TunnelFigures* f = book.find("web");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytesIn, step.in);
    EXPECT_EQ(f->bytesOut, step.out);
    EXPECT_EQ(f->rates, expected) << "at " << step.atMs;
  }
  // 1500 + 6000 (growth) + 800 (after the restart).
  EXPECT_EQ(book.todayBytes(), 1500 + 6000 + 800);
}

TEST(FigureBook, EachServiceCountsOnItsOwn) {
  FigureBook book;
  book.record({reading("a", 0, 0), reading("b", 0, 0)}, 1000, 1);
  book.record({reading("a", 3000, 3000, 1), reading("b", 0, 0)}, 2000, 1);
  EXPECT_EQ(book.find("a")->rates.back(), (RateSample{2000, 3000, 3000}));
  EXPECT_EQ(book.find("a")->conns, 1);
  EXPECT_EQ(book.find("b")->rates.back(), (RateSample{2000, 0, 0}));
  EXPECT_EQ(book.find("b")->bytesIn, 0);
}

TEST(FigureBook, ServicesGoneAreForgottenAndRecreatedOnesStartFromZero) {
  FigureBook book;
  book.record({reading("a", 100, 100), reading("b", 100, 100)}, 1000, 1);
  book.record({reading("a", 100, 100)}, 2000, 1);
  EXPECT_EQ(book.find("b"), nullptr);

  // Re-created between readings: its 50 new bytes are traffic, not a drop of 50.
  book.restart("a");
  EXPECT_EQ(book.find("a")->bytesIn, 0);
  book.record({reading("a", 50, 0)}, 3000, 1);
  EXPECT_EQ(book.find("a")->rates.back(), (RateSample{3000, 50, 0}));
  EXPECT_EQ(book.todayBytes(), 400 + 50);
}

TEST(FigureBook, TodayStartsAgainAtMidnight) {
  FigureBook book;
  book.record({reading("a", 1000, 0)}, 1000, 7);
  book.record({reading("a", 3000, 0)}, 2000, 8);
  EXPECT_EQ(book.todayBytes(), 2000);
}

TEST(FigureBook, HistoryIsBoundedAndOddCountersAreHarmless) {
  FigureBook book;
  for (std::int64_t i = 1; i <= 100; ++i) book.record({reading("a", i * 10, 0)}, i * 1000, 1);
  const auto& rates = book.find("a")->rates;
  ASSERT_EQ(rates.size(), FigureBook::kMaxSamples);
  EXPECT_EQ(rates.front()[0], (100 - std::int64_t(FigureBook::kMaxSamples) + 1) * 1000);
  EXPECT_EQ(rates.back()[0], 100'000);

  // Negative or huge numbers from the engine neither overflow nor show below zero.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  book.record({reading("a", huge, -5, -1)}, 101'000, 1);
  book.record({reading("a", huge, huge, 0)}, 101'001, 1);
  const TunnelFigures* f = book.find("a");
  EXPECT_EQ(f->bytesOut, huge);
  EXPECT_EQ(f->conns, 0);
  for (const RateSample& r : f->rates) EXPECT_TRUE(r[1] >= 0 && r[2] >= 0);
  EXPECT_EQ(book.todayBytes(), huge);

  // Readings out of order (a clock step back) take no sample.
  const std::size_t before = book.find("a")->rates.size();
  book.record({reading("a", 0, 0)}, 50'000, 1);
  EXPECT_EQ(book.find("a")->rates.size(), before);
}

}  // namespace
}  // namespace tarnel::agent
