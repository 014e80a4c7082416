// The support bundle: one zip of what a support person asks for (the logs, the daemon's
// status, versions, settings and the self-check of every tunnel), with every secret
// the client knows, and whatever looks like one, taken out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/gui/credential.h"
#include "client/gui/daemon_api.h"
#include "zip/zip.h"

namespace tarnel::gui {

// The most of one log the bundle carries: its newest lines.
inline constexpr std::uint64_t kBundleLogCap = 4 * 1024 * 1024;

// Where the bundle's parts come from; diagnosticsSourcesHere() gives this machine's.
struct diagnosticsSources {
  std::string logDir;            // gui.log and tarneld.log, each with its rotated ".1"
  std::string installDir;        // update.log and install.log, beside the programs
  std::string clientConfigPath;  // client.json
  std::string engineConfigPath;  // the engine's API login (gost-api.json), read only for its secrets
  std::string daemonBase = kDaemonBase;
  credential cred;                              // the login the self-check uses
  std::vector<std::string> secrets;             // removed wherever they stand: tokens, passwords
  std::optional<std::string> autostartCommand;  // the Run value; none when autostart is off
  std::string guiVersion, daemonVersion, engineVersion, osVersion;  // empty: unknown
  zip::ZipTime exportedAt;
  std::uint64_t logCap = kBundleLogCap;
};

// This machine's folders, login, Run value and versions, with `passwords` the client
// holds besides (the login row's). Reads files and the registry.
diagnosticsSources diagnosticsSourcesHere(const std::vector<std::string>& passwords);

// The bundle's bytes. Asks the daemon for its status and both views for the check of
// each of its tunnels, so it blocks for a while; what cannot be had is said in the
// bundle, never a reason to fail.
Result<std::string> buildDiagnostics(const diagnosticsSources& sources);

// Writes the bundle to "<path>.part" and renames it to `path`, so a failure leaves no
// file at `path` (nor the part).
Status saveDiagnostics(const std::string& path, const std::string& bundle);

// "tarnel-diagnostics-YYYYMMDD-HHMMSS.zip" for that local time.
std::string diagnosticsFileName(const zip::ZipTime& at);
// The local time now, as the bundle's name and entries carry it.
zip::ZipTime localTimeNow();

}  // namespace tarnel::gui
