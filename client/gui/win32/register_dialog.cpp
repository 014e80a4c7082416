// The registration dialog: an e-mail code with its one-minute resend lock, then
// registration and a login through the daemon. Failures after the input checks go
// to the status label and re-enable the button that started them.
#include <condition_variable>
#include <thread>

#include "client/gui/texts.h"
#include "client/gui/win32/app.h"

namespace tarnel::gui {

namespace {

using wingui::Layout;

Layout item(wingui::LayoutItem& c) { return Layout::item(&c); }

class registerDialog : public wingui::Dialog {
 public:
  registerDialog() {
    help_.setWordWrap(true);
    status_.setWordWrap(true);  // long error texts
  }
  ~registerDialog() override { countdown_ = {}; }  // stops and joins it before the controls go

  Status create(wingui::Window& owner) {
    Layout layout = Layout::vbox({
        item(help_),
        Layout::grid(2, {item(accountCaption_), item(account_).grow(), item(passwordCaption_), item(password_).grow(),
                         item(codeCaption_), Layout::hbox({item(code_).grow(), item(send_).maxWidth(110)}).grow()}),
        item(status_),
        Layout::spacer(),
        Layout::hbox({Layout::spacer(), item(register_), item(cancel_)}),
    }).spacing(10);
    setDefaultButton(&register_);
    setCancelButton(&cancel_);
    return wingui::Dialog::create({texts::kRegisterTitle, {460, 300}, {0, 0}, 12}, std::move(layout), &owner);
  }

 private:
  void onSend() {
    auto email = codeAddress(account_.text());
    if (!email) return showNotice(this, {boxIcon::Information, texts::kAppTitle, texts::kCodeOnlyForEmail});
    send_.setEnabled(false);
    status_.setText(texts::kSendingCode);
    // Updates go through the poster: the user may close the dialog before they arrive.
    std::thread([this, dialog = poster(), email = *email] {
      Status sent = sendRegisterCode(loadCred().Server, email);
      dialog.post([this, sent] {
        if (!sent) {
          status_.setText(texts::kSendFailed + sent.error().text());
          send_.setEnabled(true);
          return;
        }
        status_.setText(texts::kCodeSent);
        startCountdown();
      });
    }).detach();
  }

  void startCountdown() {
    countdown_ = std::jthread([this, dialog = poster()](std::stop_token stop) {
      auto wait = [&stop](std::chrono::milliseconds d) {
        std::mutex m;
        std::condition_variable_any woken;
        std::unique_lock lock(m);
        woken.wait_for(lock, stop, d, [] { return false; });
        return !stop.stop_requested();
      };
      runResendCountdown(wait, [this, &dialog](const sendButtonState& s) {
        dialog.post([this, s] {
          send_.setText(s.Text);
          send_.setEnabled(s.Enabled);
        });
      });
    });
  }

  void onRegister() {
    auto input = registrationInput(account_.text(), password_.text(), code_.text());
    if (!input) return showNotice(this, {boxIcon::Warning, texts::kAppTitle, texts::kFillRegistration});
    register_.setEnabled(false);
    status_.setText(texts::kRegistering);
    std::thread([this, dialog = poster(), input = *input] {
      std::string failure = registerAndLogin(kLocalBase, loadCred().Server, input);
      dialog.post([this, failure] {
        if (failure.empty()) return done(1);
        status_.setText(failure);
        register_.setEnabled(true);
      });
    }).detach();
  }

  wingui::Label help_{texts::kRegisterHelp}, accountCaption_{texts::kAccountCaption},
      passwordCaption_{texts::kPasswordCaption}, codeCaption_{texts::kCodeCaption}, status_;
  wingui::LineEdit account_, password_{true}, code_;
  wingui::PushButton send_{texts::kSendCode, [this] { onSend(); }},
      register_{texts::kRegisterAndLogin, [this] { onRegister(); }}, cancel_{texts::kCancel, [this] { done(0); }};
  std::jthread countdown_;
};

}  // namespace

void app::doRegister() {
  registerDialog dialog;
  if (Status made = dialog.create(mw); !made) {
    return showNotice(&mw, {boxIcon::Error, texts::kDialogFailedTitle, made.error().text()});
  }
  if (dialog.exec() != 1) return;
  localRefresh(kLocalBase);
  refresh();
  showNotice(&mw, {boxIcon::Information, texts::kAppTitle, texts::kRegistered});
}

}  // namespace tarnel::gui
