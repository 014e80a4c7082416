// The window's life: the icons, the tray with its menu, hiding on close with a
// one-time balloon, and the confirmed quit that also ends the daemon and the engine.
#include <string_view>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "client/gui/win32/app.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnel::gui {

// The icon files compiled into the program.
std::string_view windowIconFile();
std::string_view trayIconFile();

namespace {
Result<std::string> writeIcon(const char* name, std::string_view bytes) {
  std::string path = platform::joinPath(platform::tempDir(), name);
  if (Status written = platform::writeFile(path, std::string(bytes), 0644); !written) return written.error();
  return path;
}

void logError(const char* format, const Error& e) { platform::logf(format, e.text().c_str()); }
}  // namespace

void app::setupIconAndTray() {
  if (auto windowIcon = writeIcon("tarnel-window.ico", windowIconFile())) {
    if (Status set = mw.setIcon(*windowIcon); !set) logError(texts::kLogWindowIconLoad, set.error());
  }
  auto trayIcon = writeIcon("tarnel-tray.ico", trayIconFile());
  if (!trayIcon) logError(texts::kLogTrayIconWrite, trayIcon.error());

  auto icon = std::make_unique<wingui::NotifyIcon>();
  if (Status created = icon->create(mw); !created) {
    logError(texts::kLogTrayCreate, created.error());
    return;
  }
  ni = std::move(icon);
  ni->setToolTip(texts::kTrayTooltip);
  if (trayIcon) {
    if (Status set = ni->setIcon(*trayIcon); !set) logError(texts::kLogTrayIconLoad, set.error());
  }
  ni->addMenuItem(texts::kTrayShow, [this] { safeCall(texts::kLabelShow, [this] { showWindow(); }); });
  ni->addMenuItem(texts::kTrayQuit, [this] { safeCall(texts::kLabelQuit, [this] { requestQuit(); }); });
  ni->setVisible(true);
  ni->onBalloonClicked = [this] { safeCall(texts::kLabelBalloon, [this] { showWindow(); }); };
  platform::logLine(texts::kLogTrayReady);
}

void app::onClosing(bool& cancel) {
  if (quitting) {
    stopAgent();
    return;
  }
  cancel = true;
  mw.hide();
  if (!trayOnce && ni) {
    trayOnce = true;
    ni->showBalloon(texts::kBalloonTitle, texts::kBalloonText, wingui::NotifyIcon::BalloonIcon::Info);
  }
}

void app::showWindow() {
  wingui::postToUi([this] {
    mw.show();
    mw.activate();
  });
}

void app::requestQuit() {
  wingui::postToUi([this] {
    if (quitting) return;
    auto answer = wingui::messageBox(&mw, texts::kQuitTitle, texts::kQuitQuestion, wingui::MessageIcon::Question,
                                     wingui::MessageButtons::YesNo);
    if (answer != wingui::MessageAnswer::Yes) return;
    quitting = true;
    mw.close();
  });
}

}  // namespace tarnel::gui
