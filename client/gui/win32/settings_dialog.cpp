// The settings dialog and the daemon's restart after a save.
#include "client/gui/win32/settings_dialog.h"

#include "base/strings.h"
#include "client/gui/client_config.h"
#include "client/gui/credential.h"
#include "client/gui/settings.h"
#include "client/gui/texts.h"
#include "client/gui/version.h"
#include "client/gui/win32/daemon_process.h"
#include "client/gui/win32/diagnostics_export.h"
#include "client/gui/win32/daemon_reachable.h"
#include "client/gui/win32/main_window.h"
#include "client/gui/win32/notice_box.h"
#include "client/state/state.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnel::gui {

namespace {

using wingui::Layout;

// What the dialog shows, read afresh (on a task: the registry) each time it opens.
struct settingsShown {
  std::string server;
  bool autostart = false;
  bool notifications = true;
};

// Saving restarts the daemon, so it takes a click: neither Enter nor Escape presses
// a button here.
class settingsDialog : public wingui::Dialog {
 public:
  settingsDialog(wingui::TaskRunner& tasks, const settingsShown& shown,
                 std::function<void(wingui::Window*)> checkUpdates, std::string loginPassword)
      : tasks_(tasks), checkUpdates_(std::move(checkUpdates)), loginPassword_(std::move(loginPassword)) {
    server_.setText(shown.server);
    autostart_.setChecked(shown.autostart);
    notifications_.setChecked(shown.notifications);
    hint_.setWordWrap(true);
  }

  Status create(wingui::Window& owner) {
    Layout layout = Layout::vbox({
        Layout::grid(2, {item(serverCaption_), item(server_).grow(), item(autostartCaption_), item(autostart_),
                         item(notificationsCaption_), item(notifications_), item(versionCaption_), item(version_)}),
        item(hint_),
        Layout::spacer(),
        Layout::hbox({item(update_), item(export_), Layout::spacer(), item(save_), item(close_)}),
    }).spacing(10);
    setEscapeIgnored();
    return wingui::Dialog::create({texts::kSettingsTitle, {520, 300}, {0, 0}, 12}, std::move(layout), &owner);
  }

  // The address written to client.json, once "保存" was accepted.
  std::string saved;

 private:
  // The save steps up to closing the dialog; their boxes are owned by the dialog.
  void onSave() {
    auto address = state::normalizeServer(server_.text(), state::ShortAddress::kRefused);
    if (!address) {
      showNotice(this, {boxIcon::Warning, texts::kAppTitle, address.error().text()});
      return server_.setFocus();
    }
    // Allowed (some run their own service), but not without saying what it costs.
    if (state::loginTravelsInClear(*address)) {
      auto answer = wingui::messageBox(this, texts::kPlainHttpTitle, strprintf(texts::kPlainHttpQuestion, address->c_str()),
                                       wingui::MessageIcon::Warning, wingui::MessageButtons::YesNo);
      if (answer != wingui::MessageAnswer::Yes) return server_.setFocus();
      platform::logf(texts::kLogPlainHttpSaved, address->c_str());
    }
    if (Status written = state::saveClientConfig(*address, notifications_.checked()); !written) {
      return showNotice(this, {boxIcon::Error, texts::kSaveFailedTitle, written.error().text()});
    }
    // The Run value is written on a task.
    auto started = startTask(tasks_, *this, [this, on = autostart_.checked(), address = *address](const Task& task) {
      Status set = setAutostart(on, platform::executablePath());
      task.post([this, set, address] {
        setBusy(false);
        save_.setEnabled(true);
        // The address is saved already, so a refused Run value does not stop the save.
        if (!set) showNotice(this, {boxIcon::Warning, texts::kAutostartFailedTitle, set.error().text()});
        saved = address;
        done(1);
      });
    });
    if (!started) return;
    save_.setEnabled(false);
    setBusy(true);
  }

  wingui::TaskRunner& tasks_;
  std::function<void(wingui::Window*)> checkUpdates_;
  std::string loginPassword_;  // typed in the main window: a secret the bundle must not carry
  wingui::Label serverCaption_{texts::kServerCaption}, autostartCaption_{texts::kAutostartCaption},
      versionCaption_{texts::kVersionCaption}, version_{std::string("v") + appVersion}, hint_{texts::kSettingsHint},
      notificationsCaption_{texts::kNotifyCaption};
  wingui::LineEdit server_;
  wingui::CheckBox autostart_{texts::kAutostartBox}, notifications_{texts::kNotifyBox};
  wingui::PushButton update_{texts::kCheckUpdate, [this] { checkUpdates_(this); }},
      save_{texts::kSave, [this] { onSave(); }}, close_{texts::kClose, [this] { done(0); }},
      export_{texts::kExportDiagnostics, [this] { exportDiagnostics(*this, export_, tasks_, {loginPassword_}); }};
};

// The dialog over the main window; the daemon restarts once it was saved.
void showSettings(mainWindow& main, const settingsShown& shown,
                  const std::function<void(wingui::Window*)>& checkUpdates) {
  const credential before = loadCred();
  settingsDialog dialog(main.tasks(), shown, checkUpdates, main.typedPassword());
  if (Status made = dialog.create(main.window()); !made) {
    return showNotice(&main.window(), {boxIcon::Error, texts::kDialogFailedTitle, made.error().text()});
  }
  if (dialog.exec() != 1) return;
  // The restarted daemon comes back logged out: no news for the tray.
  if (dropsLogin(before, dialog.saved)) main.loggingOut();

  // A daemon slow to answer is left to the poller to show.
  main.runAction(texts::kBusyRestarting, [&main, before, saved = dialog.saved](const Task& task) -> std::function<void()> {
    stopDaemon();
    if (!task.sleepFor(std::chrono::milliseconds(500))) return {};
    if (Status started = startDaemon(); !started) {
      return [&main, started] {
        showNotice(&main.window(), {boxIcon::Error, texts::kRestartFailedTitle, started.error().text()});
      };
    }
    if (!waitDaemon(std::chrono::seconds(10), task.stopToken())) return {};
    main.fetchStatus(task);
    return [&main, switched = switchedText(before, saved)] {
      showNotice(&main.window(), {boxIcon::Information, texts::kAppTitle, switched});
    };
  });
}

}  // namespace

void runSettings(mainWindow& main, const std::function<void(wingui::Window* owner)>& checkUpdates) {
  main.runAction(texts::kBusyReadingSettings, [&main, checkUpdates](const Task&) -> std::function<void()> {
    settingsShown shown{loadClientConfig(), autostartEnabled(), state::configNotifications()};
    return [&main, checkUpdates, shown] { showSettings(main, shown, checkUpdates); };
  });
}

}  // namespace tarnel::gui
