// The desktop client's start, its tray life and its end.
#include "client/gui/win32/app.h"

#include "client/gui/texts.h"
#include "client/gui/win32/daemon_process.h"
#include "client/gui/win32/settings_dialog.h"

namespace tarnel::gui {

app::app()
    : main_(tasks_, {[this] { runSettings(main_, [this](wingui::Window* owner) { updates_.check(true, owner); }); },
                     [this] { requestQuit(); }, [this](wingui::Window* owner) { updates_.check(true, owner); },
                     [this](const snapshot* record) { tray_.showStatus(record); },
                     [this] { tray_.expectLogout(); }}),
      tray_([this] { showWindow(); }, [this] { requestQuit(); }),
      updates_(main_, [this] { tray_.dispose(); }) {}

Status app::start() {
  if (Status built = main_.create(); !built) return built;
  wingui::Window& window = main_.window();
  window.onClosing = [this](bool& cancel) { onClosing(cancel); };
  window.onDestroyed = [] { wingui::quitMessageLoop(0); };
  tray_.setUp(window);
  main_.startPolling();
  updates_.checkSoon();
  window.show();
  return {};
}

int app::run() {
  int code = wingui::runMessageLoop();
  // Every request still waiting is cancelled, so this is quick.
  tasks_.stopAll();
  // The icon left the notification area while the window still existed (the shell
  // knows it by the window's handle); this only lets go of it.
  tray_.dispose();
  return code;
}

void app::onClosing(bool& cancel) {
  if (quitting_) {
    stopDaemon();
    return;
  }
  cancel = true;
  main_.window().hide();
  tray_.tellOnce();
}

void app::showWindow() {
  wingui::postToUi([this] {
    main_.window().show();
    main_.window().activate();
  });
}

void app::requestQuit() {
  wingui::postToUi([this] {
    if (quitting_) return;
    auto answer = wingui::messageBox(&main_.window(), texts::kQuitTitle, texts::kQuitQuestion,
                                     wingui::MessageIcon::Question, wingui::MessageButtons::YesNo);
    if (answer != wingui::MessageAnswer::Yes) return;
    quitting_ = true;
    main_.window().close();
  });
}

}  // namespace tarnel::gui
