// The update check's boxes, the progress dialog and the hand-over to the installer.
#include "client/gui/win32/update_ui.h"

#include <memory>
#include <utility>

#include "client/gui/credential.h"
#include "client/gui/texts.h"
#include "client/gui/win32/detached_spawn.h"
#include "client/gui/win32/main_window.h"
#include "client/gui/win32/notice_box.h"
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

void updateFlow::check(bool manual, wingui::Window* owner) {
  if (!owner) owner = &main_.window();
  startTask(main_.tasks(), *owner, [this, manual, owner](const Task& task) {
    auto fetched = checkUpdate(loadCred().Server);
    if (!fetched && !manual) platform::logf(texts::kLogAutoCheckFailed, fetched.error().text().c_str());
    // Over the window that asked; should that one have closed meanwhile (a dialog),
    // over the main window. Whichever runs first answers.
    auto answered = std::make_shared<bool>(false);
    auto answer = [this, outcome = checkOutcome(fetched, manual), answered](wingui::Window* over) {
      if (std::exchange(*answered, true)) return;
      showOutcome(outcome, over);
    };
    if (task.stopRequested()) return;
    task.post([answer, owner] { answer(owner); });
    main_.window().post([answer, this] { answer(&main_.window()); });
  });
}

void updateFlow::checkSoon() {
  startTask(main_.tasks(), main_.window(), [this](const Task& task) {
    if (task.sleepFor(std::chrono::seconds(2))) task.post([this] { check(false, &main_.window()); });
  });
}

void updateFlow::showOutcome(const updateOutcome& outcome, wingui::Window* over) {
  if (outcome.box) return showNotice(over, *outcome.box);
  if (!outcome.offer) return;
  auto answer = wingui::messageBox(over, texts::kNewVersionTitle, newVersionQuestion(*outcome.offer),
                                   wingui::MessageIcon::Question, wingui::MessageButtons::YesNo);
  if (answer == wingui::MessageAnswer::Yes) downloadAndInstall(*outcome.offer);
}

void updateFlow::downloadAndInstall(const updateInfo& offer) {
  progressDialog dialog;
  wingui::Window& main = main_.window();
  if (Status made = dialog.create(main); !made) {
    return showNotice(&main, {boxIcon::Error, texts::kUpdateFailedTitle, made.error().text()});
  }
  // The worker reaches the dialog only through its poster: `shown` is valid in every
  // callback that runs, since they run only while the dialog's window exists.
  startTask(main_.tasks(), dialog, [this, offer, shown = &dialog](const Task& task) {
    updateSteps steps;
    steps.progress = [&task, shown](int percent, const std::string& label) {
      task.post([shown, percent, label] {
        shown->setPercent(percent);
        shown->setLabel(label);
      });
    };
    steps.label = [&task, shown](const std::string& label) { task.post([shown, label] { shown->setLabel(label); }); };
    steps.launch = startInstaller;
    Status done = downloadVerifyAndLaunch(offer, installerPath(offer.Version), steps);
    if (task.stopRequested()) return;
    task.post([shown] { shown->done(0); });
    if (!done) {
      main_.window().post([this, text = done.error().text()] {
        showNotice(&main_.window(), {boxIcon::Error, texts::kUpdateFailedTitle, text});
      });
      return;
    }
    // The installer takes over: it ends the daemon and the engine itself and starts
    // the new GUI. No question, no closing handler; only the tray icon goes first,
    // so no dead icon stays behind in the notification area.
    wingui::postToUi([this] {
      beforeExit_();
      platform::exitNow(0);
    });
  });
  dialog.exec();
}

}  // namespace tarnel::gui
