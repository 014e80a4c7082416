// The tray's notifications, from one status record to the next.
#include "client/gui/notifications.h"

#include <algorithm>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"

namespace tarnel::gui {

namespace {
constexpr std::size_t kNamed = 3;       // names a grouped balloon lists
constexpr std::size_t kNameBytes = 48;  // of one name: the balloon holds 255 characters
constexpr std::size_t kErrorBytes = 160;

// Names and errors come from the service and the engine: no controls, no reordering.
std::string shown(const std::string& text, std::size_t cap) {
  return boundedText(text, cap);
}

// One tunnel by name, or the first few and how many in all.
std::string grouped(const std::vector<const tunnelState*>& tunnels, const char* one, const char* all,
                    const char* many) {
  if (tunnels.size() == 1) return strprintf(one, shown(tunnels[0]->Name, kNameBytes).c_str());
  std::string names;
  for (std::size_t i = 0; i < tunnels.size() && i < kNamed; ++i) {
    if (i > 0) names += texts::kNotifyNameSeparator;
    names += strprintf(texts::kNotifyName, shown(tunnels[i]->Name, kNameBytes).c_str());
  }
  return strprintf(tunnels.size() > kNamed ? many : all, names.c_str(), int(tunnels.size()));
}
}  // namespace

std::vector<balloon> notifier::next(const snapshot* s, bool quiet) {
  if (!s) {
    // A daemon that went away is not every tunnel failing: its return starts afresh.
    known_ = false;
    running_.clear();
    toldFailed_.clear();
    return {};
  }
  quiet = quiet || !known_;
  known_ = true;
  std::vector<balloon> out;
  if (loggedIn_ && !s->LoggedIn && !quiet && !logoutExpected_) {
    out.push_back({texts::kNotifyLoggedOutTitle, texts::kNotifyLoggedOut, balloon::icon::warning});
  }
  loggedIn_ = s->LoggedIn;
  if (!s->LoggedIn) {
    logoutExpected_ = false;
    toldFailed_.clear();
  }
  // Without a login the tunnels and the quota are no longer the user's news.
  tunnelChanges(*s, quiet || !s->LoggedIn, out);
  quotaChanges(*s, quiet || !s->LoggedIn, out);
  return out;
}

void notifier::tunnelChanges(const snapshot& s, bool quiet, std::vector<balloon>& out) {
  std::vector<const tunnelState*> failed, recovered;
  std::map<std::int64_t, bool> now;
  for (const tunnelState& t : s.Tunnels) {
    const bool running = tunnelRunning(t);
    now[t.ID] = running;
    if (running) {
      // Only a failure the user was told of has a recovery worth telling.
      if (toldFailed_.erase(t.ID) > 0 && !quiet) recovered.push_back(&t);
      continue;
    }
    auto before = running_.find(t.ID);
    if (!quiet && tunnelFailed(t) && before != running_.end() && before->second) {
      failed.push_back(&t);
      toldFailed_.insert(t.ID);
    }
  }
  std::erase_if(toldFailed_, [&](std::int64_t id) { return !now.contains(id); });
  running_ = std::move(now);

  if (!failed.empty()) {
    std::string text =
        grouped(failed, texts::kNotifyFailedOne, texts::kNotifyFailedAll, texts::kNotifyFailedMany);
    if (failed.size() == 1 && !failed[0]->Error.empty()) {
      text += strprintf(texts::kNotifyFailedCause, shown(failed[0]->Error, kErrorBytes).c_str());
    }
    out.push_back({texts::kNotifyFailedTitle, text, balloon::icon::error});
  }
  if (!recovered.empty()) {
    out.push_back({texts::kNotifyRecoveredTitle,
                   grouped(recovered, texts::kNotifyRecoveredOne, texts::kNotifyRecoveredAll,
                           texts::kNotifyRecoveredMany),
                   balloon::icon::info});
  }
}

void notifier::quotaChanges(const snapshot& s, bool quiet, std::vector<balloon>& out) {
  // The engine did not answer this cycle: what was known still holds.
  if (!s.QuotaKnown && !s.QuotaBlocked) return;
  const bool capped = s.QuotaKnown && s.QuotaLimitBytes > 0;
  const bool usedUp = s.QuotaBlocked || (capped && s.QuotaUsed >= s.QuotaLimitBytes);
  const double share = capped ? double(s.QuotaUsed) / double(s.QuotaLimitBytes) : 0;
  const bool high = usedUp || share >= 0.9;
  if (!quiet && usedUp && !quotaOut_) {
    std::string text = capped ? strprintf(texts::kNotifyQuotaOut, byteSize(s.QuotaUsed).c_str(),
                                          byteSize(s.QuotaLimitBytes).c_str())
                              : texts::kNotifyQuotaBlocked;
    out.push_back({texts::kNotifyQuotaOutTitle, text, balloon::icon::error});
  } else if (!quiet && high && !quotaHigh_ && !usedUp) {
    out.push_back({texts::kNotifyQuotaHighTitle,
                   strprintf(texts::kNotifyQuotaHigh, int(share * 100), byteSize(s.QuotaUsed).c_str(),
                             byteSize(s.QuotaLimitBytes).c_str()),
                   balloon::icon::warning});
  }
  // Falling below again (a new period) lets the next crossing be told.
  quotaOut_ = usedUp;
  quotaHigh_ = high;
}

}  // namespace tarnel::gui
