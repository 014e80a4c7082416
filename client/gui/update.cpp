// The update check: version comparison, the release manifest and where the installer goes.
#include <charconv>
#include <chrono>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/config.h"
#include "client/gui/local_api.h"
#include "client/gui/notice.h"
#include "client/gui/texts.h"
#include "client/gui/update.h"
#include "platform/http.h"
#include "platform/paths.h"

namespace tarnel::gui {

template <class V>
void jsonFields(V& v, updateInfo& u) {
  v("version", u.Version);
  v("url", u.URL);
  v("sha256", u.SHA256);
  v("notes", u.Notes);
  v("published", u.Published);
}

namespace {

// A signed decimal at the start of `field` (blanks skipped, digits up to the first other
// character); 0 when there are no digits or the number does not fit.
std::int64_t leadingNumber(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  // Read with the sign, so the most negative number still fits.
  std::string text(negative ? "-" : "");
  text.append(field.substr(0, digits));
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

}  // namespace

versionNumbers splitVer(std::string_view version) {
  version = trimSpace(version);
  if (version.starts_with('v')) version.remove_prefix(1);
  version = version.substr(0, version.find('-'));
  std::int64_t fields[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const auto dot = version.find('.');
    fields[i] = leadingNumber(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return {fields[0], fields[1], fields[2]};
}

bool newer(std::string_view candidate, std::string_view current) { return splitVer(candidate) > splitVer(current); }

std::string manifestURL(std::string_view base, std::int64_t unixSeconds) {
  return std::string(trimRight(base, '/')) + "/dl/latest.json?t=" + std::to_string(unixSeconds);
}

Result<updateInfo> checkUpdate(const std::string& base) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  auto answer = sharedHttp().send({"GET", manifestURL(base, now.count()), {}, ""});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(strprintf(texts::kManifestHttp, answer->status));
  return decodeManifest(answer->body);
}

Result<updateInfo> decodeManifest(std::string_view body) {
  updateInfo info;
  if (Status decoded = jsonx::decode(body, info); !decoded) return decoded.error();
  return info;
}

std::string installerPath(const std::string& version) {
  // The version comes from the network: anything but letters, digits, "-" and "_" (the
  // dots among them) becomes "_", so it can only ever name a file in the temporary folder.
  std::string name = "tarnel-setup-";
  for (char c : version) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    name += plain ? c : '_';
  }
  return platform::joinPath(platform::tempDir(), name + ".exe");
}

updateOutcome checkOutcome(const Result<updateInfo>& fetched, bool manual) {
  if (!fetched) {
    if (!manual) return {};
    return {notice{boxIcon::Warning, texts::kUpdateCheckTitle, texts::kUpdateCheckFailed + fetched.error().text()},
            std::nullopt};
  }
  if (newer(fetched->Version, appVersion)) return {std::nullopt, *fetched};
  if (!manual) return {};
  return {notice{boxIcon::Information, texts::kUpdateCheckTitle, texts::kUpToDate + std::string(appVersion)},
          std::nullopt};
}

std::string newVersionQuestion(const updateInfo& offer) {
  return strprintf(texts::kNewVersionQuestion, offer.Version.c_str(), appVersion, offer.Notes.c_str());
}

bool sha256Matches(std::string_view fileDigest, std::string_view expected) {
  return !expected.empty() && equalFold(fileDigest, expected);
}

}  // namespace tarnel::gui
