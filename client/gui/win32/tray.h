// The window's icons and the icon in the notification area with its menu.
#pragma once

#include <functional>
#include <memory>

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
  // The icon leaves the notification area (before the process ends without its window).
  void dispose();

 private:
  std::function<void()> show_, quit_;
  std::unique_ptr<wingui::NotifyIcon> icon_;
  bool told_ = false;
};

}  // namespace tarnel::gui
