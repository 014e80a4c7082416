// Each tunnel's traffic figures as the engine counts them, and the recent rates worked
// out from successive readings. The engine's counters start again from zero whenever it
// starts a service (a new engine process, a re-created service): a reading below the
// last one counts from zero, never backwards.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/gostx/gostx.h"

namespace tarnel::agent {

// [unix ms, bytes in per second, bytes out per second]
using RateSample = std::array<std::int64_t, 3>;

struct TunnelFigures {
  std::int64_t conns = 0;
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;
  std::vector<RateSample> rates;  // oldest first
};

class FigureBook {
 public:
  // Samples kept per tunnel: a minute at the 2-second pace, a quarter hour at the cycle's.
  static constexpr std::size_t kMaxSamples = 30;

  // One reading of every service the engine holds, taken at `unixMs` on local day
  // `localDay`. Services missing from it are forgotten.
  void record(const std::vector<gostx::ServiceStatus>& services, std::int64_t unixMs, std::int64_t localDay);
  // The service starts counting from zero again (it was just created).
  void restart(const std::string& name);
  // Every service starts counting from zero again (a new engine process).
  void restartAll();

  // Null when nothing was read for this service.
  const TunnelFigures* find(const std::string& name) const;
  // Bytes in and out of every service since the start of the local day.
  std::int64_t todayBytes() const { return todayBytes_; }

 private:
  struct Entry {
    TunnelFigures shown;
    std::int64_t lastAtMs = 0;  // 0: no reading yet to take a rate from
    std::deque<RateSample> samples;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  std::int64_t todayBytes_ = 0;
  std::int64_t day_ = 0;
};

}  // namespace tarnel::agent
