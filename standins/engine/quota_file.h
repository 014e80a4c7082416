// The quota counts the engine keeps across restarts: "gost-quota.json" in its working
// folder, a JSON object of quota name -> bytes used (the stand-in's own format). It
// is written while counts change, at most about once a second, and once more as the
// engine stops cleanly; an engine started again in the same folder lets a quota
// created under a stored name go on from its count.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/result.h"
#include "standins/engine/forwarding.h"
#include "standins/engine/quota_book.h"

namespace tarnel::engine {

inline constexpr char kQuotaFileName[] = "gost-quota.json";

using QuotaCounts = std::map<std::string, std::int64_t>;

// A missing file holds no counts; an unreadable one is an error (whose text says why).
Result<QuotaCounts> readQuotaFile(const std::string& path);
// Replaces the file in one step, so a reader never sees half of it.
Status writeQuotaFile(const std::string& path, const QuotaCounts& counts);

// Writes the book's counts to the file whenever they changed, checking every
// `interval` on the forwarding thread.
class QuotaKeeper {
 public:
  // `quotas` and `forwarding` must outlive the keeper; `saved` is what the file holds now.
  QuotaKeeper(const QuotaBook& quotas, Forwarding& forwarding, std::string path, QuotaCounts saved,
              std::function<void(const std::string&)> log,
              std::chrono::milliseconds interval = std::chrono::seconds(1));
  void start();
  // Ends the checks and writes what changed since the last write; safe to call twice.
  // Not on the forwarding thread.
  void stop();

 private:
  void checkLater();
  void saveIfChanged();  // on the forwarding thread

  const QuotaBook& quotas_;
  Forwarding& forwarding_;
  const std::string path_;
  QuotaCounts saved_;
  const std::function<void(const std::string&)> log_;
  const std::chrono::milliseconds interval_;
  boost::asio::steady_timer timer_;
  bool stopped_ = false;
  std::string lastProblem_;  // said once, not every second
};

}  // namespace tarnel::engine
