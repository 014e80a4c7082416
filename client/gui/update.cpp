// The update check: the release manifest and where the installer goes.
#include <chrono>
#include <filesystem>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/notice.h"
#include "client/gui/shared_http.h"
#include "client/gui/texts.h"
#include "client/gui/update.h"
#include "client/gui/version.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnel::gui {

namespace {
// Decides whether an update may be fetched and offered, and where its installer is kept.
// checkUpdate refuses a base address that updatesMayComeFrom rejects and fetches the time-stamped
// manifest through the shared HTTP client. It decodes the manifest with jsonFields and refuses a
// newer release whose installer URL is not allowed either. checkOutcome turns the result into a
// notice or an offer. installerPath, prepareUpdatesDir and sha256Matches serve the download
// worker.
constexpr const char* kInstallerPrefix = "tarnel-setup-";
}  // namespace

// Maps manifest keys to updateInfo fields for jsonx. The tests show that a capitalised "Version"
// and an unknown "extra" key both still decode.
template <class V>
void jsonFields(V& v, updateInfo& u) {
  v("version", u.Version);
  v("url", u.URL);
  v("sha256", u.SHA256);
  v("notes", u.Notes);
  v("published", u.Published);
}

std::string manifestURL(std::string_view base, std::int64_t unixSeconds) {
  return std::string(trimRight(base, '/')) + "/dl/latest.json?t=" + std::to_string(unixSeconds);
}

bool updatesMayComeFrom(std::string_view url) {
  auto startsFolded = [&](std::string_view prefix) { return url.size() >= prefix.size() && equalFold(url.substr(0, prefix.size()), prefix); };
  if (startsFolded("https://")) return true;
  if (!startsFolded("http://")) return false;
  std::string_view host = url.substr(7);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with("[::1]")) return true;
  // Drops a port, so "localhost:8080" becomes "localhost". With no colon, rfind gives npos and the
  // whole host stays.
  host = host.substr(0, host.rfind(':'));
  if (equalFold(host, "localhost")) return true;
  // 127.0.0.0/8, written as four decimal numbers.
  int parts = 0;
  for (std::string_view rest = host;; ++parts) {
    const auto dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (parts == 0 && part != "127") return false;
    if (dot == std::string_view::npos) return parts == 3;
    rest.remove_prefix(dot + 1);
  }
}

namespace {
Error skipped(std::string_view url) {
  Error why(strprintf(texts::kNotHttps, std::string(url).c_str()));
  platform::logf(texts::kLogUpdateSkipped, why.text().c_str());
  return why;
}
}  // namespace

Result<updateInfo> checkUpdate(const std::string& base) {
  if (!updatesMayComeFrom(base)) return skipped(base);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  auto answer = sharedHttp().send({"GET", manifestURL(base, now.count()), {}, ""});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(strprintf(texts::kManifestHttp, answer->status));
  auto manifest = decodeManifest(answer->body);
  // The installer URL is checked only for a release newer than appVersion. An equal or older
  // manifest is returned as it is, because checkOutcome never offers it.
  if (manifest && newer(manifest->Version, appVersion) && !updatesMayComeFrom(manifest->URL)) {
    return skipped(manifest->URL);
  }
  return manifest;
}

Result<updateInfo> decodeManifest(std::string_view body) {
  updateInfo info;
  if (Status decoded = jsonx::decode(body, info); !decoded) return decoded.error();
  return info;
}

std::string updatesDir() {
  return platform::joinPath(platform::joinPath(platform::localAppDataDir(), "Tarnel"), "updates");
}

std::string installerPath(const std::string& version) {
  // The version comes from the network: anything but letters, digits, "-" and "_" (the
  // dots among them) becomes "_", so it can only ever name a file in the updates folder.
  std::string name = kInstallerPrefix;
  // "1.0.14" becomes "tarnel-setup-1_0_14.exe". Every "/", "\", ":" and "." turns into "_", so no
  // separator or ".." survives.
  for (char c : version) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    name += plain ? c : '_';
  }
  return platform::joinPath(updatesDir(), name + ".exe");
}

Status prepareUpdatesDir(const std::string& installer) {
  const std::string dir = platform::dirName(installer);
  // The folder is created owner-only, with mode 0700.
  if (Status made = platform::createDirectories(dir, 0700); !made) return made;
  // Installers of earlier updates are of no further use.
  const auto keep = std::filesystem::u8path(installer).filename();
  std::error_code error, ignored;
  // A listing error ends the sweep quietly and failed removals are ignored, so success is returned
  // once the folder exists. Only names with both the installer prefix and ".exe" go, so
  // "tarnel-setup.log" stays.
  for (std::filesystem::directory_iterator it(std::filesystem::u8path(dir), error), end; !error && it != end;
       it.increment(error)) {
    const auto name = it->path().filename();
    const auto text = name.u8string();
    if (name != keep && text.starts_with(u8"tarnel-setup-") && text.ends_with(u8".exe")) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
  return {};
}

updateOutcome checkOutcome(const Result<updateInfo>& fetched, bool manual) {
  if (!fetched) {
    // A failed automatic check shows nothing.
    if (!manual) return {};
    return {notice{boxIcon::Warning, texts::kUpdateCheckTitle, texts::kUpdateCheckFailed + fetched.error().text()},
            std::nullopt};
  }
  // A newer release is offered in both modes, without a notice.
  if (newer(fetched->Version, appVersion)) return {std::nullopt, *fetched};
  if (!manual) return {};
  return {notice{boxIcon::Information, texts::kUpdateCheckTitle, texts::kUpToDate + std::string(appVersion)},
          std::nullopt};
}

std::string newVersionQuestion(const updateInfo& offer) {
  return strprintf(texts::kNewVersionQuestion, offer.Version.c_str(), appVersion, offer.Notes.c_str());
}

bool sha256Matches(std::string_view fileDigest, std::string_view expected) {
  // An empty expected digest fails whatever the file's digest is.
  return !expected.empty() && equalFold(fileDigest, expected);
}

}  // namespace tarnel::gui
