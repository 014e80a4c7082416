// The self-update's download worker: download, verification, hand-over to the installer.
#include "base/strings.h"
#include "client/gui/texts.h"
#include "client/gui/update.h"

namespace tarnel::gui {

Status downloadVerifyAndLaunch(const updateInfo& info, const std::string& path, const updateSteps& steps) {
  auto onPercent = [&steps](int percent) { steps.progress(percent, strprintf(texts::kProgressDownloading, percent)); };
  if (Status prepared = prepareUpdatesDir(path); !prepared) return prepared.error().wrap(texts::kDownloadFailed);
  if (Status downloaded = downloadFile(info.URL, path, onPercent); !downloaded) {
    return downloaded.error().wrap(texts::kDownloadFailed);
  }
  // What is checked is what starts: from here until it has started, nobody can
  // change the file (on Windows; elsewhere nothing can lock it).
  platform::HeldFile installer;
  if (Status held = installer.open(path); !held) return held.error().wrap(texts::kDownloadFailed);
  auto digest = fileSHA256(installer);
  if (!digest || !sha256Matches(*digest, info.SHA256)) return Error(texts::kChecksumMismatch);
  steps.label(texts::kProgressVerified);
  if (Status started = steps.launch(path); !started) return started.error().wrap(texts::kInstallerStartFailed);
  return {};
}

}  // namespace tarnel::gui
