// What runs in the background once a tunnel dialog or action was accepted: one
// control-plane call, then a sync request to the daemon and a refresh of the window,
// with the outcome shown in a box owned by the main window.
#include "client/gui/credential.h"
#include "client/gui/daemon_api.h"
#include "client/gui/daemon_records.h"
#include "client/gui/dialog_input.h"
#include "client/gui/notice.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"
#include "client/gui/tunnel_tasks.h"

namespace tarnel::gui {

namespace {
// The daemon picks the change up now instead of at its next 30-second sync.
void syncAndRefresh(const actionHost& host) {
  daemonRefresh(host.daemonBase);
  host.settle();
  host.refresh();
}
}  // namespace

void createTunnelTask(const credential& cred, const tunnelRequest& request, const actionHost& host) {
  auto created = createRemoteTunnel(cred, request.NodeID, request.Proto, request.Target, request.Domain);
  if (!created) return host.show({boxIcon::Error, texts::kCreateFailedTitle, created.error().text()});
  syncAndRefresh(host);
  // Without an address there is nothing to tell; the warning goes with the address.
  if (created->AccessAddress.empty()) return;
  std::string text = texts::kCreatedText + created->AccessAddress;
  if (!created->Warning.empty()) text += texts::kCreatedWarning + created->Warning;
  host.show({boxIcon::Information, texts::kCreatedTitle, text});
}

void saveTunnelTask(const credential& cred, std::int64_t tunnelId, const tunnelRequest& request,
                    const actionHost& host) {
  auto saved = updateRemoteTunnel(cred, tunnelId, request.Target, request.Domain);
  if (!saved) return host.show({boxIcon::Error, texts::kSaveFailedTitle, saved.error().text()});
  syncAndRefresh(host);
  std::string text = texts::kSavedText;
  if (!saved->empty()) text += texts::kSavedAddress + *saved;
  host.show({boxIcon::Information, texts::kSavedTitle, text});
}

void deleteTunnelTask(const credential& cred, std::int64_t tunnelId, const actionHost& host) {
  if (Status deleted = deleteRemoteTunnel(cred, tunnelId); !deleted) {
    return host.show({boxIcon::Error, texts::kDeleteFailedTitle, deleted.error().text()});
  }
  // No box: the row leaves the table once the daemon has synced.
  syncAndRefresh(host);
}

std::string checkTunnel(const credential& cred, const tunnelState& tunnel, const std::string& daemonBase) {
  auto local = checkTargetByDaemon(daemonBase, tunnel.ID);
  auto remote = checkTunnelRemote(cred, tunnel.ID);
  return checkReport(tunnel, local, remote);
}

void checkTunnelTask(const credential& cred, const tunnelState& tunnel, const actionHost& host) {
  host.show({boxIcon::Information, texts::kCheckTitle, checkTunnel(cred, tunnel, host.daemonBase)});
}

}  // namespace tarnel::gui
