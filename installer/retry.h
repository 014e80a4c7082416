// Retrying a step on a file that another program may hold a little longer: the old
// program still ending, a virus scanner reading the new one.
#pragma once

#include <chrono>
#include <functional>

#include "base/result.h"
#include "installer/machine.h"

namespace tarnel::installer {

// How often, and how far apart, a write or a rename of an installed file is tried.
inline constexpr int kFileAttempts = 12;
inline constexpr std::chrono::milliseconds kBetweenFileAttempts{400};

// Runs `step` until it succeeds, at most `attempts` times (at least once), sleeping
// `pause` on `machine` between two of them. Success, or the last attempt's failure.
Status retry(Machine& machine, int attempts, std::chrono::milliseconds pause,
             const std::function<Status()>& step);

}  // namespace tarnel::installer
