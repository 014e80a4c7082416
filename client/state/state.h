// The daemon's persisted state (state.json) and the client configuration
// (client.json), both in the per-user configuration folder's "Tarnel" directory. This
// package is the one reader and writer of both files, for the daemon, the desktop
// client and the installer alike.
//
// The daemon is the only writer of state.json; the desktop client reads it for the
// token. The token is a secret at rest: on Windows it is stored sealed for the
// current user ("dpapi:" + base64); on POSIX the file is kept at mode 0600.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"

namespace tarnel::state {

struct State {
  std::string Server;       // control-plane base URL, without trailing "/"
  std::string Token;        // bearer token, in the clear in memory; empty when logged out
  std::string Phone;        // account name of the last successful login
  std::string Fingerprint;  // device fingerprint, 24 lowercase hex characters
  // Per engine quota name, the usage counter at the last successful traffic report.
  std::map<std::string, std::int64_t> QuotaUsed;
  Time UpdatedAt;  // local time of the last save
};

// Whether a login made at `loginServer` belongs to `server`: a token is good only at
// the server that issued it, which is the same address but for trailing "/".
bool sameServer(std::string_view loginServer, std::string_view server);

// Points the state at `server` (trailing "/" removed). When the address changes, the
// token, the account and the traffic baselines are dropped (sameServer), so no other
// server ever sees that token and the user logs in there anew. True when a login was
// dropped.
bool SwitchServer(State& state, std::string_view server);

// Path of state.json in the configuration folder; empty when that folder is unknown
// (the desktop client then reads no state).
std::string statePath();
// The daemon's default for its state file: statePath(), or "tarnel-state.json"
// (relative) when the configuration folder is unknown.
std::string DefaultPath();

// Reads state.json. A missing file gives a fresh state with a new fingerprint
// (nothing is written). A file that cannot be read or parsed is an error and is
// left untouched.
Result<State> Load(const std::string& path);

// The daemon's login as the desktop client borrows it: the part of state.json that
// another program reads, without a lock (the daemon replaces the file by a rename).
struct Login {
  std::string Server, Token, Phone;  // Token in the clear
};
// Reads the login from state.json. Never fails: an empty path, a missing, unreadable
// or non-JSON file, or a token that cannot be unsealed leaves those parts empty; a
// member of the wrong type is skipped and the others are kept, and the daemon's other
// members are not looked at, so a file that Load refuses may still give a login.
Login readLogin(const std::string& path);

// Writes the whole state: sets UpdatedAt, writes path + ".tmp", flushes it to the
// disk and renames it over `path`. After a failure the old file is unchanged.
Status Save(State& state, const std::string& path);

// A fresh device fingerprint for this machine.
std::string Fingerprint();
// The fingerprint of the given facts: the first 24 hex characters of the SHA-256 of
// "os/arch[/host][/mac]".
std::string fingerprintOf(const std::string& os, const std::string& arch, const std::optional<std::string>& host,
                          const std::optional<std::string>& hardwareAddress);

// The token as stored in the file (sealed on Windows) and back. A plain token from
// an older file reads as it is.
Result<std::string> sealToken(const std::string& token);
Result<std::string> revealToken(const std::string& stored);

// Creates the folder `path` lies in (POSIX mode `mode`, parents included). The client's
// own folder also gets the label that keeps a sandboxed (low-integrity) process of this
// user from reading what it holds, the sealed token and the engine's login: when it is
// made, or found without it (one read when it has it). A label that cannot be given is
// logged and stops nothing.
Status makeFolderFor(const std::string& path, int mode);

// Replaces `path` with `bytes` through a synced "<path>.tmp" (made anew with `mode`) and
// a rename, so a crash or a full disk leaves the old content or the new one, never an
// empty file. Both state.json and client.json are written this way.
Status replaceFileContents(const std::string& path, const std::string& bytes, int mode);

// ---- client.json: the service address the user chose, and whether the desktop client
// shows notifications in the tray. The installer and the desktop client's settings write
// it; all three programs read the address through configServer.

// The service address when client.json names none, built in (TARNEL_DEFAULT_SERVER).
extern const char* const kDefaultServer;

// Path of client.json; empty when the configuration folder is unknown.
std::string clientConfigPath();
// The service address client.json names, as the settings dialog would save it
// (normalizeServer, short addresses refused); kDefaultServer when the configuration
// folder is unknown, or the file is missing, cannot be read, is not a JSON object whose
// "server" is text, or holds no address normalizeServer takes. Never empty.
std::string configServer();
// Whether the desktop client shows notifications: off only when client.json says
// "notifications": false; on without the file or the key, or when the file is broken.
bool configNotifications();
// Writes client.json anew as {"server": server}, with "notifications": false after it
// when they are off, two-space indentation, after creating its folder (0755); through
// replaceFileContents (0644). Fails with texts::kNoConfigDir when the configuration
// folder is unknown.
Status saveClientConfig(const std::string& server, bool notifications);
// The same with the notifications switch the file holds now (the installer's write).
Status saveClientConfig(const std::string& server);

// Whether normalizeServer refuses an address shorter than kShortestAddress bytes (as
// typed, trimmed): the settings dialog does, the installer's wizard takes any length.
enum class ShortAddress { kAccepted, kRefused };
inline constexpr std::size_t kShortestAddress = 8;
// The address to save from what the user typed: trimmed of white space (the
// ideographic blank U+3000 too), its scheme "http://" or "https://" (in any letter
// case) written in lower case, "https://" in front when it has neither, trailing "/"
// removed. Fails with texts::kServerEmpty for empty text, and with
// texts::kServerMalformed for a short one (when refused) or one that leaves a bare
// scheme ("http://", "https:////").
Result<std::string> normalizeServer(std::string_view typed, ShortAddress shortAddress);
// Whether a login to `server` crosses the network unencrypted: plain http:// to a host
// other than this machine. Allowed (some run their own service), but said.
bool loginTravelsInClear(std::string_view server);

}  // namespace tarnel::state
