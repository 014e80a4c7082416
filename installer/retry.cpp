/*
 * Loops with a 1-based counter until the step succeeds or the counter reaches attempts, so
 * attempts below one still run once.
 */
#include "installer/retry.h"

namespace tarnel::installer {

Status retry(Machine& machine, int attempts, std::chrono::milliseconds pause,
             const std::function<Status()>& step) {
  for (int attempt = 1;; ++attempt) {
    Status outcome = step();
    if (outcome || attempt >= attempts) return outcome;
    machine.sleep(pause);
  }
}

}  // namespace tarnel::installer
