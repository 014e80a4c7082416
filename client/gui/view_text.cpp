// What the main window shows, derived from the daemon's status record.
#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "client/gui/local_api.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"

namespace tarnel::gui {

std::string protoLabel(const tunnelState& t) {
  std::string label = t.Proto;
  std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
  return label;
}

namespace {
std::string statusText(const tunnelState& t) {
  if (t.Status == "online") return texts::kOnline;
  if (t.Status == "running") return texts::kRunning;
  if (t.Status == "stopped") return texts::kStopped;
  // Another word is a failure only when it comes with an error.
  if (t.Error.empty()) return t.Status;
  return texts::kFailedPrefix + t.Error;
}
}  // namespace

std::string cellText(const tunnelState& t, int column) {
  switch (column) {
    case 0: return t.Name;
    case 1: return protoLabel(t);
    case 2: return std::to_string(t.PublicPort);
    case 3: return t.LocalAddr;
    case 4: return !t.AccessURL.empty() ? t.AccessURL : t.PublicAddr;
    case 5: return statusText(t);
    case 6: return t.Domain;
    default: return "";
  }
}

std::string publicAddress(const tunnelState& t) { return cellText(t, 4); }

std::string browserAddress(const tunnelState& t) {
  if (!equalFold(t.Proto, "http") && !equalFold(t.Proto, "https")) return "";
  for (const std::string& url : {t.AccessURL, t.PublicAddr}) {
    if (url.starts_with("http://") || url.starts_with("https://")) return url;
  }
  if (t.Domain.empty()) return "";
  return (equalFold(t.Proto, "http") ? "http://" : "https://") + t.Domain;
}

std::string planText(const snapshot& s) {
  std::string text = std::string(texts::kPlanPrefix) + (s.Plan.empty() ? texts::kNoValue : s.Plan);
  // The calendar date in the offset the timestamp carries.
  if (!s.ExpiresAt.isZero()) text += strprintf(texts::kExpiryFormat, formatRfc3339(s.ExpiresAt).substr(0, 10).c_str());
  return text;
}

std::string quotaText(const snapshot& s) {
  if (s.QuotaLimit.empty()) return std::string(texts::kQuotaPrefix) + texts::kNoValue;
  return texts::kQuotaPrefix + strprintf(texts::kQuotaFormat, double(s.QuotaUsed) / 1048576.0, s.QuotaLimit.c_str());
}

std::string messageText(const snapshot& s) { return s.Message.empty() ? texts::kHint : s.Message; }

std::optional<std::int64_t> selectedTunnel(const std::vector<tunnelState>& rows, int currentRow) {
  if (currentRow < 0 || currentRow >= int(rows.size()) || rows[currentRow].ID == 0) return std::nullopt;
  return rows[currentRow].ID;
}

std::optional<int> rowOfTunnel(const std::vector<tunnelState>& rows, std::optional<std::int64_t> id) {
  if (!id) return std::nullopt;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].ID == *id) return int(i);
  }
  return std::nullopt;
}

int rowToSelect(const std::vector<tunnelState>& before, int currentRow, const std::vector<tunnelState>& after) {
  return rowOfTunnel(after, selectedTunnel(before, currentRow)).value_or(-1);
}

}  // namespace tarnel::gui
