// The window's icons and the tray icon with its menu and its one-time balloon.
#include "client/gui/win32/tray.h"

#include "client/gui/texts.h"
#include "client/gui/view_text.h"
#include "client/gui/win32/resources.h"
#include "client/state/state.h"
#include "client/gui/win32/safe_call.h"
#include "platform/log.h"

namespace tarnel::gui {

namespace {
void logError(const char* format, const Error& e) { platform::logf(format, e.text().c_str()); }
}  // namespace

void trayIcon::setUp(wingui::Window& window) {
  // A missing window icon is only logged; the tray icon is still set up.
  if (auto icon = wingui::Icon::fromResource(TARNEL_GUI_WINDOW_ICON); !icon) {
    logError(texts::kLogWindowIconLoad, icon.error());
  } else if (Status set = window.setIcon(*icon); !set) {
    logError(texts::kLogWindowIconSet, set.error());
  }

  window_ = &window;
  // Built in a local and moved into icon_ only after create succeeds, so icon_ stays null on
  // failure and tellOnce, showStatus and dispose then do nothing.
  auto icon = std::make_unique<wingui::NotifyIcon>();
  if (Status created = icon->create(window); !created) {
    logError(texts::kLogTrayCreate, created.error());
    return;
  }
  icon_ = std::move(icon);
  icon_->setToolTip(texts::kTrayName);  // until the first poll
  if (auto loaded = wingui::Icon::fromResource(TARNEL_GUI_TRAY_ICON); !loaded) {
    logError(texts::kLogTrayIconLoad, loaded.error());
  } else if (Status set = icon_->setIcon(*loaded); !set) {
    logError(texts::kLogTrayIconSet, set.error());
  }
  // Menu actions go through safeCall, so an exception from show_ or quit_ is logged instead of
  // unwinding through the window procedure.
  icon_->addMenuItem(texts::kTrayShow, [this] { safeCall(texts::kLabelShow, show_); });
  icon_->addMenuItem(texts::kTrayQuit, [this] { safeCall(texts::kLabelQuit, quit_); });
  icon_->setVisible(true);
  icon_->onBalloonClicked = [this] { safeCall(texts::kLabelBalloon, show_); };
  platform::logLine(texts::kLogTrayReady);
}

void trayIcon::tellOnce() {
  // told_ is set only when an icon exists, so the balloon is shown at most once per trayIcon.
  if (told_ || !icon_) return;
  told_ = true;
  icon_->showBalloon(texts::kBalloonTitle, texts::kBalloonText, wingui::NotifyIcon::BalloonIcon::Info);
}

void trayIcon::showStatus(const snapshot* record) {
  if (!icon_) return;
  icon_->setToolTip(trayTip(record));
  // The setting is read afresh (a small file), so a change in the settings counts at once.
  const bool quiet = window_->isInFront() || !state::configNotifications();
  // next is called on every poll, quiet or not, so the notifier sees each record; quiet only goes
  // to it as an argument.
  for (const balloon& b : notifier_.next(record, quiet)) {
    platform::logf(texts::kLogNotified, b.title.c_str(), b.text.c_str());
    // Any balloon kind other than error or warning gets the Info icon.
    icon_->showBalloon(b.title, b.text,
                       b.kind == balloon::icon::error     ? wingui::NotifyIcon::BalloonIcon::Error
                       : b.kind == balloon::icon::warning ? wingui::NotifyIcon::BalloonIcon::Warning
                                                          : wingui::NotifyIcon::BalloonIcon::Info);
  }
}

void trayIcon::dispose() {
  // Does nothing when the icon was never created.
  if (icon_) icon_->dispose();
}

}  // namespace tarnel::gui
