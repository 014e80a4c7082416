#include <gtest/gtest.h>

#include <limits>

#include "client/agent/figures.h"

namespace tarnel::agent {
namespace {

using Rates = std::vector<std::int32_t>;

Rates in(const TunnelFigures* f) { return {f->ratesIn().begin(), f->ratesIn().end()}; }
Rates out(const TunnelFigures* f) { return {f->ratesOut().begin(), f->ratesOut().end()}; }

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
    bool sample;
    std::int32_t rateIn, rateOut;
  };
  // Readings of one service; the engine restarts before the fourth.
  const Step steps[] = {
      {10'000, 1000, 500, false, 0, 0},   // first reading: nothing to take a rate from
      {12'000, 5000, 2500, true, 2000, 1000},  // 4000 and 2000 bytes in 2 s
      {14'000, 5000, 2500, true, 0, 0},       // idle
      {16'000, 600, 200, true, 300, 100},      // counters restarted: counted from zero
      {17'000, 600, 200, true, 0, 0},          // gaps vary
  };
  FigureBook book;
  Rates ratesIn, ratesOut;
  std::vector<std::int64_t> times;
  for (const Step& step : steps) {
    book.record({reading("web", step.in, step.out)}, step.atMs, 1);
    if (step.sample) {
      ratesIn.push_back(step.rateIn);
      ratesOut.push_back(step.rateOut);
      times.push_back(step.atMs);
    }
    const TunnelFigures* f = book.find("web");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytesIn, step.in);
    EXPECT_EQ(f->bytesOut, step.out);
    EXPECT_EQ(in(f), ratesIn) << "at " << step.atMs;
    EXPECT_EQ(out(f), ratesOut) << "at " << step.atMs;
    EXPECT_EQ(book.times(), times) << "at " << step.atMs;
  }
  // 1500 + 6000 (growth) + 800 (after the restart).
  EXPECT_EQ(book.todayBytes(), 1500 + 6000 + 800);
}

TEST(FigureBook, EachServiceCountsOnItsOwnAndLinesUpWithTheNewestTimes) {
  FigureBook book;
  book.record({reading("a", 0, 0), reading("b", 0, 0)}, 1000, 1);
  book.record({reading("a", 3000, 3000, 1), reading("b", 0, 0), reading("late", 10, 10)}, 2000, 1);
  book.record({reading("a", 3000, 3000), reading("b", 0, 0), reading("late", 1010, 10)}, 3000, 1);
  EXPECT_EQ(in(book.find("a")), (Rates{3000, 0}));
  EXPECT_EQ(in(book.find("b")), (Rates{0, 0}));
  EXPECT_EQ(book.find("b")->bytesIn, 0);
  // Listed from the second reading on: one rate, at the newest time.
  EXPECT_EQ(in(book.find("late")), (Rates{1000}));
  EXPECT_EQ(book.times(), (std::vector<std::int64_t>{2000, 3000}));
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
  EXPECT_EQ(in(book.find("a")).back(), 50);
  EXPECT_EQ(book.todayBytes(), 400 + 50);
}

TEST(FigureBook, TodayStartsAgainAtMidnight) {
  FigureBook book;
  book.record({reading("a", 1000, 0)}, 1000, 7);
  book.record({reading("a", 3000, 0)}, 2000, 8);
  EXPECT_EQ(book.todayBytes(), 2000);
}

TEST(FigureBook, HistoryIsBoundedAndOddReadingsAreHarmless) {
  FigureBook book;
  for (std::int64_t i = 1; i <= 100; ++i) book.record({reading("a", i * 10, 0)}, i * 1000, 1);
  ASSERT_EQ(in(book.find("a")).size(), TunnelFigures::kMaxSamples);
  EXPECT_EQ(in(book.find("a")).front(), 10);
  ASSERT_EQ(book.times().size(), TunnelFigures::kMaxSamples);
  EXPECT_EQ(book.times().front(), (100 - std::int64_t(TunnelFigures::kMaxSamples) + 1) * 1000);
  EXPECT_EQ(book.times().back(), 100'000);

  // Negative or huge numbers from the engine neither overflow nor show below zero.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  book.record({reading("a", huge, -5, -1)}, 101'000, 1);
  book.record({reading("a", huge, huge, 0)}, 101'001, 1);
  const TunnelFigures* f = book.find("a");
  EXPECT_EQ(f->bytesOut, huge);
  EXPECT_EQ(f->conns, 0);
  for (std::size_t i = 0; i < f->ratesIn().size(); ++i) EXPECT_TRUE(f->ratesIn()[i] >= 0 && f->ratesOut()[i] >= 0);
  EXPECT_EQ(f->ratesOut().back(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(book.todayBytes(), huge);

  // A clock that went back: the history starts again, still lined up.
  book.record({reading("a", 0, 0), reading("a", 7, 7)}, 50'000, 1);  // listed twice: the first counts
  EXPECT_EQ(book.find("a")->bytesIn, 0);
  EXPECT_TRUE(book.find("a")->ratesIn().empty());
  EXPECT_TRUE(book.times().empty());
  book.record({reading("a", 2000, 0)}, 52'000, 1);
  EXPECT_EQ(in(book.find("a")), (Rates{1000}));
  EXPECT_EQ(book.times(), (std::vector<std::int64_t>{52'000}));
}

}  // namespace
}  // namespace tarnel::agent
