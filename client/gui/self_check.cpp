// The self-check report: the daemon's view from this machine (target and relay) and
// the control plane's view from the relay node (public port, last client report).
#include "base/strings.h"
#include "client/gui/daemon_records.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"
#include "client/gui/tunnel_tasks.h"
#include "client/gui/view_text.h"

namespace tarnel::gui {

std::string checkReport(const tunnelState& tunnel, const Result<localCheck>& local, const Result<remoteCheck>& remote) {
  std::string r = strprintf(texts::kReportHeader, tunnel.Name.c_str(), protoLabel(tunnel).c_str(),
                            tunnel.AccessURL.c_str());
  if (!local) {
    r += strprintf(texts::kReportLocalFailed, local.error().text().c_str());
  } else {
    r += local->OK ? strprintf(texts::kReportLocalOk, local->Target.c_str())
                   : strprintf(texts::kReportLocalDown, local->Target.c_str(), local->Error.c_str());
    r += local->RelayOK ? strprintf(texts::kReportRelayOk, local->Relay.c_str())
                        : strprintf(texts::kReportRelayDown, local->Relay.c_str(), local->RelayError.c_str());
  }

  if (!remote) {
    r += strprintf(texts::kReportPortFailed, remote.error().text().c_str());
  } else {
    const remoteCheck& c = *remote;
    r += strprintf(texts::kReportPort, c.PortOpen ? strprintf(texts::kReportListening, (long long)c.LatencyMs).c_str()
                                                  : texts::kReportNotListening);
    if (!c.PortOpen && !c.PortError.empty()) r += strprintf(texts::kReportProbeError, c.PortError.c_str());
    if (c.ClientStatus.empty()) {
      r += texts::kReportNoClient;
    } else {
      r += strprintf(texts::kReportClient, c.ClientStatus.c_str());
      if (!c.ClientError.empty()) r += strprintf(texts::kReportClientError, c.ClientError.c_str());
    }
    if (!c.Advice.empty()) r += strprintf(texts::kReportAdvice, c.Advice.c_str());
  }

  // The relay advice closes the report, after the conclusion, even when the remote check failed.
  if (local && !local->RelayOK) r += texts::kReportRelayAdvice;
  return r;
}

}  // namespace tarnel::gui
