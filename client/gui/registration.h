// Registration: the account's creation and login, and the code button's countdown.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "client/gui/dialog_input.h"

namespace tarnel::gui {

// Registers, then logs the account in through the daemon at `daemonBase`. Empty on
// success, else the status label's text.
std::string registerAndLogin(const std::string& daemonBase, const std::string& server, const registration& input);

// The code button during the minute after a code was sent.
struct sendButtonState {
  bool Enabled = false;
  std::string Text;
};
// One update after each of 60 one-second waits, counting down from 60; right after
// the one for 1, the button is enabled with its own text again. `wait` returns false
// when the dialog is gone, which ends the count. Blocks; run it on its own task.
void runResendCountdown(const std::function<bool(std::chrono::milliseconds)>& wait,
                        const std::function<void(const sendButtonState&)>& show);

}  // namespace tarnel::gui
