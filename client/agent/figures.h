// Each tunnel's traffic figures as the engine counts them, and the recent rates worked
// out from successive readings. One reading covers every service at once, so the rates
// of all tunnels share one list of reading times. The engine's counters start again from
// zero whenever it starts a service (a new engine process, a re-created service): a
// reading below the last one counts from zero, never backwards.
//
// A tunnel's figures are one fixed-size value: readings every two seconds change them in
// place and allocate nothing, so they leave no scattered blocks on the heap.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "client/gostx/gostx.h"

namespace tarnel::agent {

struct TunnelFigures {
  // Readings kept: a minute at the 2-second pace, a quarter hour at the cycle's.
  static constexpr std::size_t kMaxSamples = 30;

  std::int64_t conns = 0;
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;
  // Bytes per second in and out between readings, oldest first, at the newest of the
  // reading times.
  std::span<const std::int32_t> ratesIn() const { return {in_.data(), samples_}; }
  std::span<const std::int32_t> ratesOut() const { return {out_.data(), samples_}; }
  // Adds the newest rates; the oldest go beyond kMaxSamples.
  void addRates(std::int32_t in, std::int32_t out);
  void clearRates() { samples_ = 0; }

 private:
  std::size_t samples_ = 0;
  std::array<std::int32_t, kMaxSamples> in_{}, out_{};
};

class FigureBook {
 public:
  // One reading of every service the engine holds, taken at `unixMs` on local day
  // `localDay`. Services missing from it are forgotten.
  void record(const std::vector<gostx::ServiceStatus>& services, std::int64_t unixMs, std::int64_t localDay);
  // The service starts counting from zero again (it was just created).
  void restart(const std::string& name);
  // Every service starts counting from zero again (a new engine process).
  void restartAll();

  // Null when nothing was read for this service.
  const TunnelFigures* find(const std::string& name) const;
  // Unix ms of the readings that ended a rate, oldest first.
  std::vector<std::int64_t> times() const { return {times_.begin(), times_.end()}; }
  // Bytes in and out of every service since the start of the local day.
  std::int64_t todayBytes() const { return todayBytes_; }

 private:
  struct Entry {
    TunnelFigures figures;
    std::uint64_t reading = 0;  // the last reading that listed the service
  };
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t readings_ = 0;
  std::deque<std::int64_t> times_;
  std::int64_t lastReadingMs_ = 0;
  std::int64_t todayBytes_ = 0;
  std::int64_t day_ = 0;
};

}  // namespace tarnel::agent
