// The records the daemon's status API answers with, as far as the desktop client reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace tarnel::gui {

// One tunnel as the daemon reports it.
struct tunnelState {
  std::int64_t ID = 0;
  std::string Name, Proto;
  int PublicPort = 0;
  std::string LocalAddr, RelayAddr, Domain, PublicAddr, AccessURL, Status, Error;
  // The engine's figures for the tunnel; an older daemon sends none (unknown, not 0).
  // The byte counts start again from 0 when the engine restarts.
  std::optional<std::int64_t> Conns, BytesIn, BytesOut;
};

// The daemon's status record, as far as the window uses it.
struct snapshot {
  bool LoggedIn = false;
  std::string Plan;
  Time ExpiresAt;
  std::int64_t BandwidthMbps = 0;
  std::int64_t QuotaUsed = 0;  // bytes the engine counted
  std::string QuotaLimit;       // the control plane's text; the engine may read it as no cap
  // The engine's reading of the quota; an older daemon sends none of these, which
  // reads as nothing known.
  bool QuotaKnown = false;
  std::int64_t QuotaLimitBytes = 0;  // 0: no cap
  bool QuotaActive = false, QuotaExpired = false, QuotaBlocked = false;
  bool GostRunning = false;
  // Bytes in and out through all tunnels since local midnight; unknown from an older daemon.
  std::optional<std::int64_t> TodayBytes;
  std::vector<tunnelState> Tunnels;
  std::string Message;
};

// The daemon's answer to a local test of one tunnel.
struct localCheck {
  std::string Target;
  bool OK = false;
  std::string Error, Relay;
  bool RelayOK = false;
  std::string RelayError;
};

// How a 200 answer's body reads; unknown keys are ignored.
Result<snapshot> decodeSnapshot(std::string_view body);
Result<localCheck> decodeLocalCheck(std::string_view body);

}  // namespace tarnel::gui
