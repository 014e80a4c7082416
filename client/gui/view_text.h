// Texts of the main window, computed from the daemon's status record, and the
// selection that follows its tunnel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/gui/daemon_records.h"

namespace tarnel::gui {

// The tunnel's protocol as the window shows it: upper case.
std::string protoLabel(const tunnelState& tunnel);
// Whether the daemon reports the tunnel as working ("running", or "online").
bool tunnelRunning(const tunnelState& tunnel);
// Whether the table shows it as failed: "failed", or a word the window does not know
// that comes with an error.
bool tunnelFailed(const tunnelState& tunnel);
std::string cellText(const tunnelState& tunnel, int column);
// What "复制公网地址" copies: the external address the table shows.
std::string publicAddress(const tunnelState& tunnel);
// Where "在浏览器中打开" goes for an http or https tunnel: its web address, or one made
// of its domain; empty for other protocols and when there is none.
std::string browserAddress(const tunnelState& tunnel);
std::string planText(const snapshot& s);
// "流量：" and the quota as the engine enforces it: "<used> / <limit>", the limit "不限"
// when the engine sets no cap, then whether it is expired or used up; "-" while the
// engine has not answered for it.
std::string quotaText(const snapshot& s);
// A byte count in base-2 units, as the status page shows it: "0 B", "1023 B", "1.5 KB",
// "10 GB" (one decimal from KB on, a trailing ".0" dropped).
std::string byteSize(std::int64_t bytes);
std::string messageText(const snapshot& s);
// The tray icon's tooltip after a poll: tunnels running of all and today's traffic;
// `s` is null when the daemon did not answer.
std::string trayTip(const snapshot* s);

// Keeps the selected tunnel selected across a table reset: the id of the selected
// row (nullopt when none or when the row has id 0) ...
std::optional<std::int64_t> selectedTunnel(const std::vector<tunnelState>& rows, int currentRow);
// ... and the row to select in the new rows: the first with that id, or nullopt.
std::optional<int> rowOfTunnel(const std::vector<tunnelState>& rows, std::optional<std::int64_t> id);
// After the rows `before` (with `currentRow` selected) were replaced by `after`: the row
// that holds the same tunnel, or -1 when it is gone (or nothing was selected), so that
// the selection never passes to another tunnel that took its row.
int rowToSelect(const std::vector<tunnelState>& before, int currentRow, const std::vector<tunnelState>& after);

}  // namespace tarnel::gui
