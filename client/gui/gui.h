// The desktop client's portable core: its client of the daemon's loopback API,
// its reading of client.json and state.json, and the texts the main window shows.
// The Win32 views in win32/ build on this and hold no logic of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/jsonx.h"
#include "base/result.h"
#include "base/time.h"
#include "platform/peer_identity.h"
#include "platform/process_info.h"

namespace tarnel::platform {
class HttpClient;
}

namespace tarnel::gui {

// The program's version, shown as "v" + appVersion.
extern const char* const appVersion;
// The daemon's loopback API; not configurable.
inline constexpr const char* kLocalBase = "http://127.0.0.1:18090";

// One tunnel as the daemon reports it.
struct tunnelState {
  std::int64_t ID = 0;
  std::string Name, Proto;
  int PublicPort = 0;
  std::string LocalAddr, RelayAddr, Domain, PublicAddr, AccessURL, Status, Error;
};

// The daemon's status record, as far as the window uses it.
struct snapshot {
  bool LoggedIn = false;
  std::string Plan;
  Time ExpiresAt;
  std::int64_t BandwidthMbps = 0;
  std::int64_t QuotaUsed = 0;
  std::string QuotaLimit;
  bool GostRunning = false;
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

// The daemon's login as the GUI borrows it for its own control-plane calls.
struct credential {
  std::string Server, Token, Phone;
};

// The one HTTP client of the process: 15 s per request, connections reused.
platform::HttpClient& sharedHttp();

// Calls of the daemon's API; `base` is kLocalBase outside tests. Each blocks.
Result<snapshot> localStatus(const std::string& base);
// Sends the password only when the program listening on the base's address is a
// daemon of the current user (`identity` tells; a test plays another user through it).
Status localLogin(const std::string& base, const std::string& account, const std::string& password,
                  const platform::PeerIdentity& identity = platform::systemPeerIdentity());
void localRefresh(const std::string& base);
Result<localCheck> checkTargetLocal(const std::string& base, std::int64_t tunnelId);
// How those calls read a 200 answer's body.
Result<snapshot> decodeSnapshot(std::string_view body);
Result<localCheck> decodeLocalCheck(std::string_view body);

// One line of text from a failed answer's body, or `fallback`.
std::string errText(const std::string& body, const std::string& fallback);

// %AppData%\Tarnel\state.json; empty when %AppData% is unknown.
std::string statePath();
// %AppData%\Tarnel\client.json; empty when the folder is unknown.
std::string clientConfigPath();
// The configured service address, or the built-in default; never empty.
std::string loadClientConfig();
Status saveClientConfig(const std::string& server);
// Server from client.json (never from the state file), the daemon's token and account.
// The token only while the daemon's login is for that same server.
credential loadCred();
// What the settings tell after a save: "已切换到 " and the address, and the request
// to log in again when a login of another server was dropped.
std::string switchedText(const credential& before, const std::string& saved);

// Texts of the main window, computed from a status record.
// The tunnel's protocol as the window shows it: upper case.
std::string protoLabel(const tunnelState& tunnel);
std::string cellText(const tunnelState& tunnel, int column);
std::string planText(const snapshot& s);
std::string quotaText(const snapshot& s);
std::string messageText(const snapshot& s);

// Keeps the selected tunnel selected across a table reset: the id of the selected
// row (nullopt when none or when the row has id 0) ...
std::optional<std::int64_t> selectedTunnel(const std::vector<tunnelState>& rows, int currentRow);
// ... and the row to select in the new rows: the first with that id, or nullopt.
std::optional<int> rowOfTunnel(const std::vector<tunnelState>& rows, std::optional<std::int64_t> id);
// After the rows `before` (with `currentRow` selected) were replaced by `after`: the row
// to select so that the same tunnel stays selected, or nullopt when the selection may
// stay as it is (the tunnel kept its row, or it is gone). Selecting only on a move keeps
// every poll from scrolling the table back to the selection.
std::optional<int> rowToReselect(const std::vector<tunnelState>& before, int currentRow,
                                 const std::vector<tunnelState>& after);

// The GUI's log folder: %LOCALAPPDATA%\Tarnel, or "Tarnel" in the temporary directory
// when LOCALAPPDATA is empty. Holds "gui.log" and the daemon's "tarneld.log".
std::string logDir();
// The size above which a log is rotated when it is opened anew.
inline constexpr std::uintmax_t kLogRotateSize = 1024 * 1024;
// Renames a log file larger than `limit` bytes to `path` + ".1", replacing an older
// one; nothing happens to a smaller or missing file.
Status rotateLog(const std::string& path, std::uintmax_t limit = kLogRotateSize);

// The control plane, called by the GUI itself with the daemon's token. Each call
// blocks for one request through sharedHttp() and is safe from any thread.

// One relay node.
struct nodeInfo {
  std::int64_t ID = 0;
  std::string Name, Region, Host, Status;
};

// The control plane's check of one tunnel from its relay node.
struct remoteCheck {
  bool PortOpen = false;
  std::string PortError;
  std::int64_t LatencyMs = 0;
  std::string AccessURL, Advice, ClientStatus, ClientError;
};

// `method` `path` against the credential's server with its bearer token (also when
// empty). `body` is sent as JSON; a 2xx answer is decoded into `answer` when given.
// Any other status fails with the answer's error text and "（HTTP n）".
Status remoteDo(const credential& cred, const std::string& method, const std::string& path,
                const std::optional<jsonx::Json>& body = std::nullopt, jsonx::Json* answer = nullptr);
// The same without a token, for registration.
Status publicDo(const std::string& base, const std::string& method, const std::string& path,
                const std::optional<jsonx::Json>& body = std::nullopt, jsonx::Json* answer = nullptr);

Result<std::vector<nodeInfo>> listNodes(const credential& cred);
struct createdTunnel {
  std::string AccessAddress;  // the domain URL when there is one, else the tunnel's access URL
  std::string Warning;
};
// An empty domain is left out of the request.
Result<createdTunnel> createRemoteTunnel(const credential& cred, std::int64_t nodeId, const std::string& proto,
                                         const std::string& localAddr, const std::string& domain);
// The domain is always sent: an empty one removes the tunnel's domain. Gives the access URL.
Result<std::string> updateRemoteTunnel(const credential& cred, std::int64_t tunnelId, const std::string& localAddr,
                                       const std::string& domain);
Status deleteRemoteTunnel(const credential& cred, std::int64_t tunnelId);
Result<remoteCheck> checkTunnelRemote(const credential& cred, std::int64_t tunnelId);

// Registration, without a token. registerAccount gives the new account's token.
Status sendRegisterCode(const std::string& base, const std::string& email);
Result<std::string> registerAccount(const std::string& base, const std::string& account, const std::string& password,
                                    const std::string& code);

// The new-tunnel and edit-tunnel dialogs' rules, apart from their windows.

// The "proto" value of the protocol list's item at `index`; empty when none is selected.
std::string protoValue(int index);
// The nodes a new tunnel may use: status "online" in any letter case, or none given.
std::vector<nodeInfo> offeredNodes(const std::vector<nodeInfo>& nodes);
std::string nodeText(const nodeInfo& node);

// What an accepted dialog sends (the node id only for a new tunnel).
struct tunnelRequest {
  std::int64_t NodeID = 0;
  std::string Proto, Target, Domain;
};
// The checks of "创建" and of "保存", in their order; a refusal's text is the warning to
// show. Typed text is trimmed of Unicode white space.
Result<tunnelRequest> checkNewTunnel(int protoIndex, int nodeIndex, const std::vector<nodeInfo>& offered,
                                     std::string_view target, std::string_view domain);
Result<tunnelRequest> checkTunnelEdit(const tunnelState& tunnel, std::string_view target, std::string_view domain);
std::string editTitle(const tunnelState& tunnel);
std::string editCaption(const tunnelState& tunnel);
std::string deleteQuestion(const tunnelState& tunnel);

// The self-check report from the daemon's and the control plane's view of a tunnel.
std::string checkReport(const tunnelState& tunnel, const Result<localCheck>& local, const Result<remoteCheck>& remote);

// A message box that a background action asks the UI thread to show.
enum class boxIcon { Information, Warning, Error };
struct notice {
  boxIcon icon = boxIcon::Information;
  std::string title, text;
};

// What the background actions need from the window. `settle` is the 1.5 s pause
// between the daemon's sync request and the table's refresh; `show` posts a box owned
// by the main window.
struct actionHost {
  std::string localBase = kLocalBase;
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

// Registration dialog.
// The e-mail address to send a code to, or nullopt when the account is no e-mail address.
std::optional<std::string> codeAddress(std::string_view account);
struct registration {
  std::string Account, Password, Code;
};
// Nullopt when the account or the password is empty; the password is kept as typed.
std::optional<registration> registrationInput(std::string_view account, std::string_view password,
                                              std::string_view code);
// Registers, then logs the account in through the daemon at `localBase`. Empty on
// success, else the status label's text.
std::string registerAndLogin(const std::string& localBase, const std::string& server, const registration& input);

// The code button during the minute after a code was sent.
struct sendButtonState {
  bool Enabled = false;
  std::string Text;
};
// One update after each of 60 one-second waits, counting down from 60; right after
// the one for 1, the button is enabled with its own text again. `wait` returns false
// when the dialog is gone, which ends the count. Blocks; run it on its own task.
void runResendCountdown(const std::function<bool(std::chrono::milliseconds)>& wait,
                        const std::function<void(const sendButtonState&)>& show);


// Self-update: the release manifest, version comparison, download and verification.

// The release manifest's record; a missing key leaves its field empty.
struct updateInfo {
  std::string Version, URL, SHA256, Notes, Published;
};

// "1.2.3", "v1.2.3", "1.2.3-beta": (major, minor, patch); what does not read as a number counts 0.
struct versionNumbers {
  std::int64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const versionNumbers&) const = default;
};
versionNumbers splitVer(std::string_view version);
// Whether `candidate` is a higher version than `current`.
bool newer(std::string_view candidate, std::string_view current);

// The manifest's address under the service base, stamped with the time so no cache answers.
std::string manifestURL(std::string_view base, std::int64_t unixSeconds);
// Whether updates may come from `url`: https, or plain http to this machine (tests).
// Over plain http anyone on the way could hand us an installer with a digest to match.
bool updatesMayComeFrom(std::string_view url);
// Fetches and decodes the manifest (shared client, 15 s). A service address or an
// installer URL that updatesMayComeFrom refuses is an error, and logged.
Result<updateInfo> checkUpdate(const std::string& base);
// How checkUpdate reads the manifest's body.
Result<updateInfo> decodeManifest(std::string_view body);
// The user's own folder for downloaded installers: %LOCALAPPDATA%\Tarnel\updates.
std::string updatesDir();
// Where the installer of `version` is downloaded to, in updatesDir().
std::string installerPath(const std::string& version);
// Creates the folder of `installer` and removes the older installers in it.
Status prepareUpdatesDir(const std::string& installer);
// Whether a file's digest matches the manifest's: letter case aside; an empty one never matches.
bool sha256Matches(std::string_view fileDigest, std::string_view expected);

// What a finished update check shows: in the manual check a warning (the manifest
// could not be had) or the news that this is the latest version; in both a question
// when the release is newer. The automatic check keeps quiet about everything else.
struct updateOutcome {
  std::optional<notice> box;
  std::optional<updateInfo> offer;  // ask with newVersionQuestion
};
updateOutcome checkOutcome(const Result<updateInfo>& fetched, bool manual);
std::string newVersionQuestion(const updateInfo& offer);

// Called with a whole percent 0..100.
using ProgressFn = std::function<void(int percent)>;
// The size of the pieces a download is written to disk in.
inline constexpr std::size_t kDownloadPiece = 256 * 1024;
// What a download may bring at most, announced or not.
inline constexpr std::int64_t kDownloadCap = 256LL * 1024 * 1024;
// Streams `url` into `path` (created or truncated) with a client of its own (30 min,
// redirects followed). Progress is reported when the whole percent changes (only with
// a known length), then 100 at the end. More than `cap` bytes fail it.
Status downloadFile(const std::string& url, const std::string& path, const ProgressFn& progress,
                    std::int64_t cap = kDownloadCap);
// Lower-case hexadecimal SHA-256 of a file, read in pieces.
Result<std::string> fileSHA256(const std::string& path);

// What the download worker hands to the progress dialog, and how it starts the installer.
struct updateSteps {
  std::function<void(int percent, const std::string& label)> progress;
  std::function<void(const std::string& label)> label;
  // Starts the installer at this path with "-upgrade", not waiting for it.
  std::function<Status(const std::string& installer)> launch;
};
// The download worker: download to `path`, verify against the manifest, start the
// installer. An error carries the whole text of the "更新失败" box; on success the
// caller ends the process. The installer never starts unless its digest matched.
Status downloadVerifyAndLaunch(const updateInfo& info, const std::string& path, const updateSteps& steps);

// Settings and autostart.

// The address the settings dialog saves: trimmed, "https://" put in front when neither
// "http://" nor "https://" begins it, trailing "/" removed; or the error to show.
Result<std::string> normalizeServer(std::string_view typed);

// Runs "reg" with these arguments and gives its exit code.
using RegRunner = std::function<Result<int>(const std::vector<std::string>& args)>;
// The real one: reg.exe started with default window settings, waited for.
Result<int> runReg(const std::vector<std::string>& args);
// Autostart is on when the Run value "Tarnel" exists.
bool autostartEnabled(const RegRunner& reg = runReg);
// Writes the Run value as the quoted `exePath`, or removes it (never fails).
Status setAutostart(bool on, const std::string& exePath, const RegRunner& reg = runReg);

// The about box's text.
std::string aboutText(const std::string& server);

// This client's programs among the user's running processes (process ids).
struct ownPrograms {
  std::vector<int> guis, daemons, engines;
  bool empty() const { return guis.empty() && daemons.empty() && engines.empty(); }
};
// The GUI, daemon and engine whose executables lie in `dir` (letter case and
// separators ignored), and the engines those daemons started wherever they lie.
ownPrograms ownProgramsIn(const std::vector<platform::UserProcess>& running, const std::string& dir);

}  // namespace tarnel::gui
