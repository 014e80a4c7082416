// The update check's boxes, the progress dialog and the hand-over to the installer.
#include <memory>
#include <thread>
#include <utility>

#include "client/gui/texts.h"
#include "client/gui/win32/app.h"
#include "platform/log.h"
#include "platform/process.h"

namespace tarnel::gui {

namespace {

using wingui::Layout;

// "正在更新": a label above a 0-100 bar and no buttons. Closing it leaves the
// download running; what the worker sends a closed dialog is dropped.
class progressDialog : public wingui::Dialog {
 public:
  Status create(wingui::Window& owner) {
    Layout layout =
        Layout::vbox({Layout::spacer(), Layout::item(&label_), Layout::item(&bar_), Layout::spacer()}).spacing(10);
    return wingui::Dialog::create({texts::kProgressTitle, {420, 150}, {0, 0}, 12}, std::move(layout), &owner);
  }
  void setLabel(const std::string& text) { label_.setText(text); }
  void setPercent(int percent) { bar_.setValue(percent); }

 private:
  wingui::Label label_{texts::kProgressPreparing};
  wingui::ProgressBar bar_;
};

Status startInstaller(const std::string& installer) {
  auto started = platform::spawn(detachProcess(installer, {"-upgrade"}));
  if (!started) return started.error();
  platform::logf(texts::kLogInstallerStarted, installer.c_str(), (*started)->pid());
  return {};
}

}  // namespace

void app::checkUpdates(bool manual, wingui::Window* owner) {
  if (!owner) owner = &mw;
  std::thread([this, manual, owner, asker = owner->poster()] {
    auto fetched = checkUpdate(loadCred().Server);
    if (!fetched && !manual) platform::logf(texts::kLogAutoCheckFailed, fetched.error().text().c_str());
    // Over the window that asked; should that one have closed meanwhile (a dialog),
    // over the main window. Whichever runs first answers.
    auto answered = std::make_shared<bool>(false);
    auto answer = [this, outcome = checkOutcome(fetched, manual), answered](wingui::Window* over) {
      if (std::exchange(*answered, true)) return;
      showCheckOutcome(outcome, over);
    };
    asker.post([answer, owner] { answer(owner); });
    mw.post([answer, this] { answer(&mw); });
  }).detach();
}

void app::showCheckOutcome(const updateOutcome& outcome, wingui::Window* over) {
  if (outcome.box) return showNotice(over, *outcome.box);
  if (!outcome.offer) return;
  auto answer = wingui::messageBox(over, texts::kNewVersionTitle, newVersionQuestion(*outcome.offer),
                                   wingui::MessageIcon::Question, wingui::MessageButtons::YesNo);
  if (answer == wingui::MessageAnswer::Yes) downloadAndInstall(*outcome.offer);
}

void app::downloadAndInstall(const updateInfo& offer) {
  progressDialog dialog;
  if (Status made = dialog.create(mw); !made) {
    return showNotice(&mw, {boxIcon::Error, texts::kUpdateFailedTitle, made.error().text()});
  }
  // The worker reaches the dialog only through its poster: `shown` is valid in every
  // callback that runs, since they run only while the dialog's window exists.
  std::thread([this, offer, progress = dialog.poster(), shown = &dialog] {
    updateSteps steps;
    steps.progress = [progress, shown](int percent, const std::string& label) {
      progress.post([shown, percent, label] {
        shown->setPercent(percent);
        shown->setLabel(label);
      });
    };
    steps.label = [progress, shown](const std::string& label) { progress.post([shown, label] { shown->setLabel(label); }); };
    steps.launch = startInstaller;
    Status done = downloadVerifyAndLaunch(offer, installerPath(offer.Version), steps);
    progress.post([shown] { shown->done(0); });
    if (!done) {
      mw.post([this, text = done.error().text()] { showNotice(&mw, {boxIcon::Error, texts::kUpdateFailedTitle, text}); });
      return;
    }
    // The installer takes over: it ends the daemon and the engine itself and starts
    // the new GUI. No question, no closing handler; only the tray icon goes first,
    // so no dead icon stays behind in the notification area.
    wingui::postToUi([this] {
      if (ni) ni->dispose();
      platform::exitNow(0);
    });
  }).detach();
  dialog.exec();
}

}  // namespace tarnel::gui
