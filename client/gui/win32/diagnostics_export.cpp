// The support bundle as the settings dialog offers it.
#include "client/gui/win32/diagnostics_export.h"

#include "base/strings.h"
#include "client/gui/diagnostics.h"
#include "client/gui/texts.h"
#include "client/gui/win32/notice_box.h"
#include "client/gui/win32/tasks.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnel::gui {

// Cancelling the save dialog returns before anything is disabled, so the caller's window is left
// as it was.
void exportDiagnostics(wingui::Window& owner, wingui::PushButton& button, wingui::TaskRunner& tasks,
                       std::vector<std::string> passwords) {
  auto path = wingui::chooseSaveFile(&owner, texts::kExportTitle, platform::desktopDir(),
                                     diagnosticsFileName(localTimeNow()), texts::kExportFilter, "zip");
  if (!path) return;
  auto started = startTask(
      tasks, owner, [&owner, &button, path = *path, passwords = std::move(passwords)](const Task& task) {
        auto bundle = buildDiagnostics(diagnosticsSourcesHere(passwords));
        // A failed build is wrapped with the export-failure text so that a single Status carries
        // either outcome to the UI thread.
        Status saved =
            bundle ? saveDiagnostics(path, *bundle) : Status(bundle.error().wrap(texts::kExportWriteFailed));
        if (saved) platform::logf(texts::kLogExported, path.c_str());
        // path and saved are copied into the posted callback, because the task's own copies end
        // with the task.
        task.post([&owner, &button, path, saved] {
          owner.setBusy(false);
          button.setEnabled(true);
          if (!saved)
            return showNotice(&owner, {boxIcon::Error, texts::kExportFailedTitle, saved.error().text()});
          showNotice(&owner, {boxIcon::Information, texts::kExportTitle,
                              strprintf(texts::kExportDone, path.c_str())});
        });
      });
  // If the task could not start, the button stays enabled and the owner not busy, because only the
  // posted callback would undo these two lines.
  if (!started) return;
  button.setEnabled(false);
  owner.setBusy(true);
}

}  // namespace tarnel::gui
