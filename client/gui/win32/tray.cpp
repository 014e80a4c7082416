// The window's icons and the tray icon with its menu and its one-time balloon.
#include "client/gui/win32/tray.h"

#include <string_view>

#include "client/gui/texts.h"
#include "client/gui/win32/agent_process.h"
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

void trayIcon::setUp(wingui::Window& window) {
  const std::string windowIcon = iconPath("tarnel-window.ico");
  // A window icon that cannot be written is left out without a log line.
  if (platform::writeFile(windowIcon, std::string(windowIconFile()), 0644)) {
    if (auto icon = wingui::Icon::load(windowIcon); !icon) {
      logError(texts::kLogWindowIconLoad, icon.error());
    } else if (Status set = window.setIcon(*icon); !set) {
      logError(texts::kLogWindowIconSet, set.error());
    }
  }
  const std::string trayIcon = iconPath("tarnel-tray.ico");
  if (Status written = platform::writeFile(trayIcon, std::string(trayIconFile()), 0644); !written) {
    logError(texts::kLogTrayIconWrite, written.error());
  }

  auto icon = std::make_unique<wingui::NotifyIcon>();
  if (Status created = icon->create(window); !created) {
    logError(texts::kLogTrayCreate, created.error());
    return;
  }
  icon_ = std::move(icon);
  icon_->setToolTip(texts::kTrayTooltip);
  // Loaded also when writing failed: the file of an earlier start may still be there.
  if (auto loaded = wingui::Icon::load(trayIcon); !loaded) {
    logError(texts::kLogTrayIconLoad, loaded.error());
  } else if (Status set = icon_->setIcon(*loaded); !set) {
    logError(texts::kLogTrayIconSet, set.error());
  }
  icon_->addMenuItem(texts::kTrayShow, [this] { safeCall(texts::kLabelShow, show_); });
  icon_->addMenuItem(texts::kTrayQuit, [this] { safeCall(texts::kLabelQuit, quit_); });
  icon_->setVisible(true);
  icon_->onBalloonClicked = [this] { safeCall(texts::kLabelBalloon, show_); };
  platform::logLine(texts::kLogTrayReady);
}

void trayIcon::tellOnce() {
  if (told_ || !icon_) return;
  told_ = true;
  icon_->showBalloon(texts::kBalloonTitle, texts::kBalloonText, wingui::NotifyIcon::BalloonIcon::Info);
}

void trayIcon::dispose() {
  if (icon_) icon_->dispose();
}

}  // namespace tarnel::gui
