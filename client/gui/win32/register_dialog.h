// The registration dialog: an e-mail code with its one-minute resend lock, then
// registration and a login through the daemon.
#pragma once

namespace tarnel::gui {

class mainWindow;

// Opens the dialog over the main window; once it registered and logged in, the daemon
// syncs and the window says so.
void runRegistration(mainWindow& main);

}  // namespace tarnel::gui
