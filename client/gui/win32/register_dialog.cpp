// The registration dialog: an e-mail code with its one-minute resend lock, then
// registration and a login through the daemon. Failures after the input checks go
// to the status label and re-enable the button that started them.
#include "client/gui/win32/register_dialog.h"

#include "base/strings.h"
#include "client/gui/credential.h"
#include "client/gui/daemon_api.h"
#include "client/gui/dialog_input.h"
#include "client/gui/registration.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"
#include "client/gui/win32/main_window.h"
#include "client/gui/win32/notice_box.h"

namespace tarnel::gui {

namespace {

using wingui::Layout;

// Runs modally through exec(): it closes with 1 once registration and login succeeded, and with 0
// from Cancel.
class registerDialog : public wingui::Dialog {
 public:
  explicit registerDialog(wingui::TaskRunner& tasks) : tasks_(tasks) {
    help_.setWordWrap(true);
    status_.setWordWrap(true);  // long error texts
  }
  ~registerDialog() override {
    // Stops a running resend countdown so its task stops sleeping and posting button states to a
    // dialog that is going away.
    if (countdown_) countdown_->request_stop();
  }

  Status create(wingui::Window& owner) {
    Layout layout = Layout::vbox({
        item(help_),
        Layout::grid(2, {item(accountCaption_), item(account_).grow(), item(passwordCaption_), item(password_).grow(),
                         item(codeCaption_), Layout::hbox({item(code_).grow(), item(send_).maxWidth(110)}).grow()}),
        item(status_),
        Layout::spacer(),
        Layout::hbox({Layout::spacer(), item(register_), item(cancel_)}),
    }).spacing(10);
    // Enter presses "register" and Escape presses "cancel", which closes with 0.
    setDefaultButton(&register_);
    setCancelButton(&cancel_);
    return wingui::Dialog::create({texts::kRegisterTitle, {460, 300}, {0, 0}, 12}, std::move(layout), &owner);
  }

 private:
  void onSend() {
    // Yields nothing for an account that is not an e-mail address, since only those can receive a
    // code.
    auto email = codeAddress(account_.text());
    if (!email) {
      showNotice(this, {boxIcon::Information, texts::kAppTitle, texts::kCodeOnlyForEmail});
      return account_.setFocus();
    }
    // Updates reach the dialog through the task, which drops them once it is closed.
    auto started = startTask(tasks_, *this, [this, email = *email](const Task& task) {
      // The service address is read from the stored credential on the task, not on the UI thread.
      Status sent = sendRegisterCode(loadCred().Server, email);
      task.post([this, sent] {
        // Posted to the UI thread, so every widget change below runs there, in the order the task
        // posted them.
        setBusy(false);
        if (!sent) {
          status_.setText(texts::kSendFailed + sent.error().text());
          // Only a failure re-enables "send"; on success it stays off until the countdown enables
          // it.
          send_.setEnabled(true);
          return;
        }
        status_.setText(texts::kCodeSent);
        // The resend lock starts only after the code was really sent.
        startCountdown();
      });
    });
    // If the runner refused the task, the button stays enabled and no busy state is shown.
    if (!started) return;
    send_.setEnabled(false);
    setBusy(true);
    status_.setText(texts::kSendingCode);
  }

  void startCountdown() {
    // The stop source is kept in countdown_ so the destructor can end this task.
    countdown_ = startTask(tasks_, *this, [this](const Task& task) {
      // sleepFor's result is passed back, so the countdown can end early once the task is stopped.
      runResendCountdown([&task](std::chrono::milliseconds d) { return task.sleepFor(d); },
                         [this, &task](const sendButtonState& s) {
                           task.post([this, s] {
                             send_.setText(s.Text);
                             send_.setEnabled(s.Enabled);
                           });
                         });
    });
  }

  void onRegister() {
    auto input = registrationInput(account_.text(), password_.text(), code_.text());
    if (!input) {
      showNotice(this, {boxIcon::Warning, texts::kAppTitle, texts::kFillRegistration});
      // With an empty account (after trimming Unicode spaces) the focus goes to the account field;
      // otherwise to the password field.
      return (trimUnicodeSpace(account_.text()).empty() ? account_ : password_).setFocus();
    }
    auto started = startTask(tasks_, *this, [this, input = *input](const Task& task) {
      // An empty string means registration and login both succeeded; any other text is the failure
      // to show.
      std::string failure = registerAndLogin(kDaemonBase, loadCred().Server, input);
      task.post([this, failure] {
        setBusy(false);
        // Result 1 is what runRegistration waits for before it syncs.
        if (failure.empty()) return done(1);
        status_.setText(failure);
        // A failed attempt re-enables "register", so the user can fix the input and retry.
        register_.setEnabled(true);
      });
    });
    if (!started) return;
    register_.setEnabled(false);
    setBusy(true);
    status_.setText(texts::kRegistering);
  }

  wingui::TaskRunner& tasks_;
  std::optional<std::stop_source> countdown_;  // ended with the dialog
  wingui::Label help_{texts::kRegisterHelp}, accountCaption_{texts::kAccountCaption},
      passwordCaption_{texts::kPasswordCaption}, codeCaption_{texts::kCodeCaption}, status_;
  wingui::LineEdit account_, password_{true}, code_;
  wingui::PushButton send_{texts::kSendCode, [this] { onSend(); }},
      register_{texts::kRegisterAndLogin, [this] { onRegister(); }}, cancel_{texts::kCancel, [this] { done(0); }};
};

}  // namespace

void runRegistration(mainWindow& main) {
  registerDialog dialog(main.tasks());
  if (Status made = dialog.create(main.window()); !made) {
    return showNotice(&main.window(), {boxIcon::Error, texts::kDialogFailedTitle, made.error().text()});
  }
  // Cancel, the close box or a failed registration all end here without touching the daemon.
  if (dialog.exec() != 1) return;
  // On a task while the main window is busy: the daemon refreshes first, then its status is
  // fetched, and the returned box runs on the UI thread once the window is idle.
  main.runAction(texts::kBusySyncing, [&main](const Task& task) -> std::function<void()> {
    daemonRefresh(kDaemonBase);
    main.fetchStatus(task);
    return [&main] { showNotice(&main.window(), {boxIcon::Information, texts::kAppTitle, texts::kRegistered}); };
  });
}

}  // namespace tarnel::gui
