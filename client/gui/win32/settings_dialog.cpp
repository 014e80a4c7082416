// The settings dialog (service address and autostart) and the about box.
#include <thread>

#include "client/gui/texts.h"
#include "client/gui/win32/app.h"
#include "platform/paths.h"

namespace tarnel::gui {

namespace {

using wingui::Layout;

Layout item(wingui::LayoutItem& c) { return Layout::item(&c); }

// Saving restarts the daemon, so it takes a click: neither Enter nor Escape presses
// a button here. What the dialog shows is read afresh each time it opens.
class settingsDialog : public wingui::Dialog {
 public:
  explicit settingsDialog(app& host) : app_(host) {
    server_.setText(loadClientConfig());
    autostart_.setChecked(autostartEnabled());
    hint_.setWordWrap(true);
  }

  Status create() {
    Layout layout = Layout::vbox({
        Layout::grid(2, {item(serverCaption_), item(server_).grow(), item(autostartCaption_), item(autostart_),
                         item(versionCaption_), item(version_)}),
        item(hint_),
        Layout::spacer(),
        Layout::hbox({item(update_), Layout::spacer(), item(save_), item(close_)}),
    }).spacing(10);
    setEscapeIgnored();
    return wingui::Dialog::create({texts::kSettingsTitle, {520, 300}, {0, 0}, 12}, std::move(layout), &app_.mw);
  }

  // The address written to client.json, once "保存" was accepted.
  std::string saved;

 private:
  // The save steps up to closing the dialog; their boxes are owned by the dialog.
  void onSave() {
    auto address = normalizeServer(server_.text());
    if (!address) return showNotice(this, {boxIcon::Warning, texts::kAppTitle, address.error().text()});
    if (Status written = saveClientConfig(*address); !written) {
      return showNotice(this, {boxIcon::Error, texts::kSaveFailedTitle, written.error().text()});
    }
    // The address is saved already, so a refused Run value does not stop the save.
    if (Status set = setAutostart(autostart_.checked(), platform::executablePath()); !set) {
      showNotice(this, {boxIcon::Warning, texts::kAutostartFailedTitle, set.error().text()});
    }
    saved = *address;
    done(1);
  }

  app& app_;
  wingui::Label serverCaption_{texts::kServerCaption}, autostartCaption_{texts::kAutostartCaption},
      versionCaption_{texts::kVersionCaption}, version_{std::string("v") + appVersion}, hint_{texts::kSettingsHint};
  wingui::LineEdit server_;
  wingui::CheckBox autostart_{texts::kAutostartBox};
  wingui::PushButton update_{texts::kCheckUpdate, [this] { app_.checkUpdates(true, this); }},
      save_{texts::kSave, [this] { onSave(); }}, close_{texts::kClose, [this] { done(0); }};
};

}  // namespace

void app::doSettings() {
  const credential before = loadCred();
  settingsDialog dialog(*this);
  if (Status made = dialog.create(); !made) {
    return showNotice(&mw, {boxIcon::Error, texts::kDialogFailedTitle, made.error().text()});
  }
  if (dialog.exec() != 1) return;

  // The daemon reads the address only when it starts, so every save restarts it, on
  // the UI thread as a whole. A daemon slow to answer is left to the poller to show.
  stopAgent();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (Status started = startAgent(); !started) {
    return showNotice(&mw, {boxIcon::Error, texts::kRestartFailedTitle, started.error().text()});
  }
  if (!waitAgent(std::chrono::seconds(10))) return;
  refresh();
  showNotice(&mw, {boxIcon::Information, texts::kAppTitle, switchedText(before, dialog.saved)});
}

void app::doAbout() { showNotice(&mw, {boxIcon::Information, texts::kAboutTitle, aboutText(loadCred().Server)}); }

}  // namespace tarnel::gui
