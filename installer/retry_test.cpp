/*
 * Drives retry with a step that fails a set number of times, then checks the run count, the pauses
 * the fake machine records, and which error comes back.
 */
#include "installer/retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/fake_machine.h"

namespace tarnel::installer {
namespace {

using namespace std::chrono_literals;

TEST(Retry, StopsAtTheFirstSuccessAndPausesOnlyBetweenAttempts) {
  struct Case {
    int attempts;
    int failures;  // before the step succeeds
    int runs;
    const char* error;  // none: success
  } cases[] = {
      {3, 0, 1, nullptr},
      {3, 2, 3, nullptr},
      {3, 5, 3, "attempt 3 failed"},  // the last failure, not the first
      {12, 1, 2, nullptr},
      {1, 5, 1, "attempt 1 failed"},
      {0, 5, 1, "attempt 1 failed"},  // always tried once
  };
  for (const Case& c : cases) {
    const std::string name =
        std::to_string(c.attempts) + " attempts, " + std::to_string(c.failures) + " failures";
    testing::FakeMachine m;
    int runs = 0;
    // The step numbers its failures by run, so the returned text shows whether the first or the
    // last failure was kept.
    Status outcome = retry(m, c.attempts, 250ms, [&]() -> Status {
      ++runs;
      if (runs <= c.failures) return Error("attempt " + std::to_string(runs) + " failed");
      return {};
    });
    EXPECT_EQ(runs, c.runs) << name;
    // Pauses fall only between runs: 3 attempts with 2 failures gives 3 runs and 2 sleeps of
    // 250ms, none after the last run.
    EXPECT_EQ(m.sleeps, std::vector<std::chrono::milliseconds>(c.runs - 1, 250ms)) << name;
    if (c.error) {
      ASSERT_FALSE(outcome.ok()) << name;
      EXPECT_EQ(outcome.error().text(), c.error) << name;
    } else {
      EXPECT_TRUE(outcome.ok()) << name << ": " << describe(outcome);
    }
  }
}

}  // namespace
}  // namespace tarnel::installer
