// What the main window shows, derived from the daemon's status record.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "base/strings.h"
#include "client/gui/daemon_records.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"

namespace tarnel::gui {

// Turns a tunnelState or snapshot into the strings the main window, its table and the tray tooltip
// show, and keeps the table selection across refreshes. Status words decide whether a tunnel is
// running or failed, and cellText maps columns 0 to 8 to text. publicAddress reuses column 4, and
// byteSize formats the byte counts. rowToSelect combines selectedTunnel and rowOfTunnel to follow
// a tunnel by its ID.
std::string protoLabel(const tunnelState& t) {
  std::string label = t.Proto;
  std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
  return label;
}

bool tunnelRunning(const tunnelState& t) { return t.Status == "running" || t.Status == "online"; }

bool tunnelFailed(const tunnelState& t) {
  if (t.Status == "failed") return true;
  // Another word is a failure only when it comes with an error.
  return !tunnelRunning(t) && t.Status != "stopped" && !t.Error.empty();
}

namespace {
std::string statusText(const tunnelState& t) {
  if (t.Status == "online") return texts::kOnline;
  if (t.Status == "running") return texts::kRunning;
  if (t.Status == "stopped") return texts::kStopped;
  // An unknown status without an error is shown as sent. With an error it shows as the failure
  // prefix plus the error.
  if (t.Error.empty()) return t.Status;
  return texts::kFailedPrefix + t.Error;
}

std::string figureText(const std::optional<std::int64_t>& figure) {
  return figure ? std::to_string(*figure) : texts::kNoValue;
}

// Bytes in and out; unknown when the daemon sends either not.
std::string trafficText(const tunnelState& t) {
  if (!t.BytesIn || !t.BytesOut) return texts::kNoValue;
  std::int64_t total = 0;
  // A daemon's figures never come near the cap; a broken one's must not wrap around.
  if (__builtin_add_overflow(*t.BytesIn, *t.BytesOut, &total)) total = INT64_MAX;
  return byteSize(total);
}
}  // namespace

std::string cellText(const tunnelState& t, int column) {
  switch (column) {
    case 0: return t.Name;
    case 1: return protoLabel(t);
    case 2: return std::to_string(t.PublicPort);
    case 3: return t.LocalAddr;
    // AccessURL wins when set, otherwise PublicAddr. publicAddress shows the same text.
    case 4: return !t.AccessURL.empty() ? t.AccessURL : t.PublicAddr;
    case 5: return statusText(t);
    case 6: return figureText(t.Conns);
    case 7: return trafficText(t);
    case 8: return t.Domain;
    default: return "";
  }
}

std::string publicAddress(const tunnelState& t) { return cellText(t, 4); }

// Only http and https tunnels get a browser address. AccessURL, then PublicAddr, is taken if it
// already starts with a lower-case scheme. Otherwise one is built from Domain, with the scheme
// following Proto.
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

std::string byteSize(std::int64_t bytes) {
  if (bytes == 0) return std::string("0 ") + texts::kByteUnits[0];
  double n = double(bytes);
  std::size_t unit = 0;
  // Divides by 1024 until below 1024 or at the last unit, so 1536 gives n = 1.5 at unit 1.
  while (n >= 1024 && unit + 1 < std::size(texts::kByteUnits)) {
    n /= 1024;
    ++unit;
  }
  // Counts below 1024, negative ones included, print as whole numbers.
  if (unit == 0) return std::to_string(bytes) + " " + texts::kByteUnits[0];
  // Tenths rounded half up, as the status page's Math.round does, so both show the same
  // text for the same count (printf would round 1.25 to even).
  const std::int64_t tenths = std::llround(n * 10);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " " + texts::kByteUnits[unit];
}

std::string quotaText(const snapshot& s) {
  std::string text = texts::kQuotaPrefix;
  if (!s.QuotaKnown) return text + texts::kNoValue;
  // A limit of zero or less reads as unlimited. An expired quota is reported ahead of a used-up
  // one.
  const std::string limit = s.QuotaLimitBytes > 0 ? byteSize(s.QuotaLimitBytes) : texts::kQuotaUnlimited;
  text += byteSize(s.QuotaUsed) + " / " + limit;
  if (s.QuotaExpired) return text + texts::kQuotaExpired;
  if (s.QuotaBlocked) return text + texts::kQuotaUsedUp;
  return text;
}

std::string messageText(const snapshot& s) { return s.Message.empty() ? texts::kHint : s.Message; }

std::string trayTip(const snapshot* s) {
  std::string tip = texts::kTrayName;
  if (!s) return tip + texts::kTrayJoin + texts::kDaemonDown;
  if (!s->LoggedIn) return tip + texts::kTrayJoin + texts::kLoggedOut;
  // Counts running tunnels by the same rule as the status checks.
  const auto running = std::count_if(s->Tunnels.begin(), s->Tunnels.end(), tunnelRunning);
  tip += texts::kTrayJoin;
  tip += s->Tunnels.empty() ? texts::kTrayNoTunnels : strprintf(texts::kTrayTunnels, int(running), int(s->Tunnels.size()));
  // Today's bytes are added only when the snapshot carries them.
  if (s->TodayBytes) tip += texts::kTrayJoin + strprintf(texts::kTrayToday, byteSize(*s->TodayBytes).c_str());
  return tip;
}

std::optional<std::int64_t> selectedTunnel(const std::vector<tunnelState>& rows, int currentRow) {
  // A row out of range and an ID of 0 both mean no selection.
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
  // Keeps the selection on the same tunnel ID after the rows are replaced, wherever that tunnel
  // moved. Returns -1 when there was no selection or the tunnel is gone.
  return rowOfTunnel(after, selectedTunnel(before, currentRow)).value_or(-1);
}

}  // namespace tarnel::gui
