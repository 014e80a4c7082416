/*
 * Reads and writes the quota counts file and keeps it in step with the quota book. QuotaKeeper
 * polls the book's counts on the forwarding io context every interval and writes them only when
 * they differ from what it last saved; stop writes one last time.
 */
#include "standins/engine/quota_file.h"

#include <boost/asio/post.hpp>

#include "base/jsonx.h"
#include "base/strings.h"
#include "platform/files.h"
#include "standins/engine/log_line.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

Result<QuotaCounts> readQuotaFile(const std::string& path) {
  auto file = platform::readFile(path);
  if (!file) return file.error();
  if (!file->exists) return QuotaCounts{};
  auto parsed = jsonx::parse(file->bytes);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return Error("not a JSON object");
  QuotaCounts counts;
  for (const auto& [name, used] : parsed->items()) {
    // One bad entry refuses the whole file.
    if (!used.is_number_integer() || used.get<std::int64_t>() < 0) {
      return Error("the count of " + quotedName(name) + " is not a whole number of bytes");
    }
    counts[name] = used.get<std::int64_t>();
  }
  return counts;
}

Status writeQuotaFile(const std::string& path, const QuotaCounts& counts) {
  // The full text goes to a side file first and replaceFile swaps it in, so a failed write leaves
  // the old file as it was.
  const std::string fresh = path + ".tmp";
  if (auto s = platform::writeFile(fresh, jsonx::dump(Json(counts)), 0600); !s) return s;
  return platform::replaceFile(fresh, path);
}

QuotaKeeper::QuotaKeeper(const QuotaBook& quotas, Forwarding& forwarding, std::string path, QuotaCounts saved,
                         std::function<void(const std::string&)> log, std::chrono::milliseconds interval)
    : quotas_(quotas),
      forwarding_(forwarding),
      path_(std::move(path)),
      saved_(std::move(saved)),
      log_(std::move(log)),
      interval_(interval),
      timer_(forwarding.io()) {}

void QuotaKeeper::start() {
  // Posted so that the timer is first armed on the forwarding thread, where each later use of it
  // runs too.
  boost::asio::post(forwarding_.io(), [this] { checkLater(); });
}

void QuotaKeeper::checkLater() {
  if (stopped_) return;
  timer_.expires_after(interval_);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    // The cancel() in stop ends the wait with an error code, which stops the rearming.
    if (ec || stopped_) return;
    saveIfChanged();
    checkLater();
  });
}

void QuotaKeeper::saveIfChanged() {
  QuotaCounts now = quotas_.counts();
  if (now == saved_) return;
  if (auto s = writeQuotaFile(path_, now); !s) {
    const std::string problem =
        strprintf(texts::kLogQuotaFileUnwritable, path_.c_str(), s.error().text().c_str());
    if (problem != std::exchange(lastProblem_, problem)) log_(logLine("error", "quota", problem));
    return;
  }
  // Only a successful write moves saved_, so a failed one is tried again on the next tick;
  // clearing lastProblem_ lets the same failure be logged again if it comes back.
  lastProblem_.clear();
  saved_ = std::move(now);
}

void QuotaKeeper::stop() {
  forwarding_.runAndWait([this] {
    if (stopped_) return;
    stopped_ = true;
    timer_.cancel();
    saveIfChanged();
  });
}

}  // namespace tarnel::engine
