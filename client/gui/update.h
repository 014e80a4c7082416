// Self-update: the release manifest, download and verification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/version.h"
#include "client/gui/notice.h"
#include "platform/files.h"

namespace tarnel::gui {

// The release manifest's record; a missing key leaves its field empty.
struct updateInfo {
  std::string Version, URL, SHA256, Notes, Published;
};

// Releases compare as the installer compares them (base/version.h): only one above
// appVersion is offered.
using tarnel::newer;
using tarnel::splitVer;
using tarnel::versionNumbers;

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
Result<std::string> fileSHA256(platform::HeldFile& file);

// What the download worker hands to the progress dialog, and how it starts the installer.
struct updateSteps {
  std::function<void(int percent, const std::string& label)> progress;
  std::function<void(const std::string& label)> label;
  // Starts the installer at this path with "-upgrade", not waiting for it.
  std::function<Status(const std::string& installer)> launch;
};
// The download worker: download to `path`, verify against the manifest, start the
// installer. An error carries the whole text of the "更新失败" box; on success the
// caller ends the process. The installer never starts unless its digest matched, and
// it is held against writes from before it is read for the digest until it has started.
Status downloadVerifyAndLaunch(const updateInfo& info, const std::string& path, const updateSteps& steps);

}  // namespace tarnel::gui
