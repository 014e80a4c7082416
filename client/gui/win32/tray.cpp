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
// The icon files are written anew at every start into the temporary directory.
std::string iconPath(const char* name) { return platform::joinPath(platform::tempDir(), name); }

void logError(const char* format, const Error& e) { platform::logf(format, e.text().c_str()); }
}  // namespace

void app::setupIconAndTray() {
  const std::string windowIcon = iconPath("tarnel-window.ico");
  // A window icon that cannot be written is left out without a log line.
  if (platform::writeFile(windowIcon, std::string(windowIconFile()), 0644)) {
    if (auto icon = wingui::Icon::load(windowIcon); !icon) {
      logError(texts::kLogWindowIconLoad, icon.error());
    } else if (Status set = mw.setIcon(*icon); !set) {
      logError(texts::kLogWindowIconSet, set.error());
    }
  }
  const std::string trayIcon = iconPath("tarnel-tray.ico");
  if (Status written = platform::writeFile(trayIcon, std::string(trayIconFile()), 0644); !written) {
    logError(texts::kLogTrayIconWrite, written.error());
  }

  auto icon = std::make_unique<wingui::NotifyIcon>();
  if (Status created = icon->create(mw); !created) {
    logError(texts::kLogTrayCreate, created.error());
    return;
  }
  ni = std::move(icon);
  ni->setToolTip(texts::kTrayTooltip);
  // Loaded also when writing failed: the file of an earlier start may still be there.
  if (auto loaded = wingui::Icon::load(trayIcon); !loaded) {
    logError(texts::kLogTrayIconLoad, loaded.error());
  } else if (Status set = ni->setIcon(*loaded); !set) {
    logError(texts::kLogTrayIconSet, set.error());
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
