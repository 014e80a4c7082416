// The background tasks behind the tunnel dialogs' and actions' buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "client/gui/credential.h"
#include "client/gui/daemon_api.h"
#include "client/gui/daemon_records.h"
#include "client/gui/dialog_input.h"
#include "client/gui/notice.h"
#include "client/gui/remote_api.h"

namespace tarnel::gui {

// The self-check report from the daemon's and the control plane's view of a tunnel.
std::string checkReport(const tunnelState& tunnel, const Result<localCheck>& local, const Result<remoteCheck>& remote);
// The self-check itself: asks both views, one after the other whatever the first gave,
// and gives their report. Blocks for two requests.
std::string checkTunnel(const credential& cred, const tunnelState& tunnel, const std::string& daemonBase);
// What the background actions need from the window. `settle` is the 1.5 s pause
// between the daemon's sync request and the table's refresh; `show` posts a box owned
// by the main window.
struct actionHost {
  std::string daemonBase = kDaemonBase;
  std::function<void()> settle, refresh;
  std::function<void(notice)> show;
};

// The background tasks behind the dialogs' buttons; each makes its one request and
// reports through `host`.
void createTunnelTask(const credential& cred, const tunnelRequest& request, const actionHost& host);
void saveTunnelTask(const credential& cred, std::int64_t tunnelId, const tunnelRequest& request,
                    const actionHost& host);
void deleteTunnelTask(const credential& cred, std::int64_t tunnelId, const actionHost& host);
void checkTunnelTask(const credential& cred, const tunnelState& tunnel, const actionHost& host);

}  // namespace tarnel::gui
