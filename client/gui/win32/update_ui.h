// The self-update as the user meets it: the check's boxes, the progress dialog and
// the hand-over to the installer.
#pragma once

#include <functional>

#include "client/gui/update.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

class mainWindow;

class updateFlow {
 public:
  // `beforeExit` runs on the UI thread just before the process ends for the installer.
  updateFlow(mainWindow& main, std::function<void()> beforeExit) : main_(main), beforeExit_(std::move(beforeExit)) {}

  // Asks the service for a newer release on a task. `manual` reports every outcome in
  // boxes owned by `owner` (or by the main window once `owner` has closed); the
  // automatic check speaks only when there is a newer one.
  void check(bool manual, wingui::Window* owner);
  // The automatic check, once per start, a little after the first poll.
  void checkSoon();

 private:
  // The newer release's question (Yes downloads and installs), or the check's box.
  void showOutcome(const updateOutcome& outcome, wingui::Window* over);
  // The progress dialog over the download and its verification; on success the
  // installer is started and this process ends with exit code 0.
  void downloadAndInstall(const updateInfo& offer);

  mainWindow& main_;
  std::function<void()> beforeExit_;
};

}  // namespace tarnel::gui
