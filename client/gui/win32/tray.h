// The window's icons and the icon in the notification area with its menu.
#pragma once

#include <functional>
#include <memory>

#include "client/gui/daemon_records.h"
#include "client/gui/notifications.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

class trayIcon {
 public:
  // `show` and `quit` are what the menu's items and the balloon do.
  trayIcon(std::function<void()> show, std::function<void()> quit) : show_(std::move(show)), quit_(std::move(quit)) {}

  // The window's own icon and the tray icon with its menu; what cannot be set up is
  // logged and left out.
  void setUp(wingui::Window& window);
  // "Tarnel 仍在后台运行", the first time the window is closed to the tray.
  void tellOnce();
  // After each poll: the tooltip follows the record (null: the daemon did not answer),
  // and what changed is told in balloons, unless the window is in front of the user
  // or the notifications are off in the settings.
  void showStatus(const snapshot* record);
  // The client itself ends the login: see notifier::expectLogout.
  void expectLogout() { notifier_.expectLogout(); }
  // The icon, for tests; null when it could not be created.
  const wingui::NotifyIcon* icon() const { return icon_.get(); }
  // The icon leaves the notification area (before the process ends without its window).
  void dispose();

 private:
  std::function<void()> show_, quit_;
  wingui::Window* window_ = nullptr;
  std::unique_ptr<wingui::NotifyIcon> icon_;
  notifier notifier_;
  bool told_ = false;
};

}  // namespace tarnel::gui
