/*
 * Tests that a ScopedDeadline's token stops once its time limit passes, stops at once when its
 * parent stops, and stays unstopped when the deadline is destroyed long before it is due.
 */
#include "base/deadline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tarnel {
namespace {

// Blocks until `token` is stopped.
void waitFor(std::stop_token token) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate never holds, so the wait returns only once the token is stopped.
  cv.wait(lock, token, [] { return false; });
}

TEST(ScopedDeadline, EndsWithTheTimeLimit) {
  ScopedDeadline deadline({}, std::chrono::milliseconds(20));
  waitFor(deadline.token());
  EXPECT_TRUE(deadline.token().stop_requested());
}

TEST(ScopedDeadline, EndsWithItsParent) {
  std::stop_source parent;
  ScopedDeadline deadline(parent.get_token(), std::chrono::hours(1));
  EXPECT_FALSE(deadline.token().stop_requested());
  parent.request_stop();
  EXPECT_TRUE(deadline.token().stop_requested());
}

TEST(ScopedDeadline, ManyShortLivedDeadlinesDoNotFire) {
  for (int i = 0; i < 1000; ++i) {
    ScopedDeadline deadline({}, std::chrono::hours(1));
    EXPECT_FALSE(deadline.token().stop_requested());
  }
}

}  // namespace
}  // namespace tarnel
