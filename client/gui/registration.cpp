// Registration of a new account: the register-then-login sequence and the resend
// countdown of the code button.
#include "base/strings.h"
#include "client/gui/daemon_api.h"
#include "client/gui/dialog_input.h"
#include "client/gui/registration.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"

namespace tarnel::gui {

std::string registerAndLogin(const std::string& daemonBase, const std::string& server, const registration& input) {
  // The token is not kept: the daemon logs in itself and holds its own.
  auto token = registerAccount(server, input.Account, input.Password, input.Code);
  if (!token) return texts::kRegisterFailed + token.error().text();
  if (Status login = daemonLogin(daemonBase, input.Account, input.Password); !login) {
    return texts::kAutoLoginFailed + login.error().text();
  }
  return "";
}

void runResendCountdown(const std::function<bool(std::chrono::milliseconds)>& wait,
                        const std::function<void(const sendButtonState&)>& show) {
  constexpr int kSeconds = 60;
  for (int n = kSeconds; n >= 1; --n) {
    if (!wait(std::chrono::seconds(1))) return;
    show({false, strprintf(texts::kResendIn, n)});
  }
  show({true, texts::kSendCode});
}

}  // namespace tarnel::gui
