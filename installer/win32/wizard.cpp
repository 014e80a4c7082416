// The one-window install wizard: service address and directory, a check that the
// service answers, the install on a background task, and the final question.
//
// Closed while it works: a running service check is cancelled and nothing is
// installed; a running install is completed (stopping half way would leave a
// broken install), then the program ends without starting anything. A failure
// of that install is still shown, in a box without owner.
#include <mutex>

#include "base/strings.h"
#include "client/state/state.h"
#include "installer/machine.h"
#include "installer/release.h"
#include "installer/texts.h"
#include "installer/win32/program.h"
#include "installer/wizard_checks.h"
#include "wingui/wingui.h"

namespace tarnel::installer {
namespace {

using wingui::Layout;
using wingui::MessageAnswer;
using wingui::MessageButtons;
using wingui::MessageIcon;

constexpr int kProgramIcon = 1;  // the icon group of tarnel-setup.rc.in, the desktop client's

class Wizard {
 public:
  Wizard(Installer& setup, std::string dir) : setup_(setup), initialDir_(std::move(dir)) {}

  Status build();
  // Runs the message loop until the window is gone, then what comes after it.
  int run();

 private:
  void start();
  // The folder or something in it is another user's: the user picks another one.
  void refusedFolder(const Status& why);
  void probed(const std::string& dir, const std::string& server, const Status& outcome);
  void doInstall(const std::string& dir, const std::string& server);
  void installed(const std::string& dir, const std::string& server, const Status& outcome);
  // Runs `work` on a background task that touches no control; the window shows it busy meanwhile.
  void runTask(std::function<void(const wingui::TaskRunner::Task&)> work);

  Installer& setup_;
  std::string initialDir_;
  wingui::Window window_;
  wingui::Label intro_{texts::kIntro}, serverLabel_{texts::kServerLabel}, dirLabel_{texts::kDirLabel},
      contents_{texts::kContents}, status_{texts::kReady};
  wingui::LineEdit server_, dir_;
  wingui::PushButton browse_{texts::kBrowse}, start_{texts::kStart}, quit_{texts::kQuit};

  bool installing_ = false;  // UI thread only
  std::string installingTo_, installingFor_;  // the folder and address of the install under way
  // Set by the install task, read after it was joined.
  std::mutex outcomeMu_;
  std::optional<Status> lastInstall_;
  // What the final box reports, once the install succeeded.
  std::optional<std::pair<std::string, std::string>> done_;
  wingui::TaskRunner tasks_;  // last: stopped before the rest goes
};

Status Wizard::build() {
  std::string server = state::configServer();
  server_.setText(server.empty() ? kDefaultServer : server);
  dir_.setText(initialDir_);
  browse_.setOnClicked([this] {
    if (auto chosen = wingui::chooseFolder(&window_, texts::kChooseDir, dir_.text())) dir_.setText(*chosen);
  });
  start_.setOnClicked([this] { start(); });
  quit_.setOnClicked([this] { window_.close(); });
  // A failure names the folder and the file, longer than one line of the wizard.
  status_.setWordWrap(true);

  Layout layout = Layout::vbox({
      Layout::item(&intro_),
      Layout::grid(2, {Layout::item(&serverLabel_), Layout::item(&server_).grow(), Layout::item(&dirLabel_),
                       Layout::hbox({Layout::item(&dir_).grow(), Layout::item(&browse_).maxWidth(90)})}),
      Layout::item(&contents_),
      Layout::item(&status_),
      Layout::spacer(),
      Layout::hbox({Layout::spacer(), Layout::item(&start_), Layout::item(&quit_)}),
  });
  if (Status created = window_.create({texts::kWizardTitle, {560, 360}}, std::move(layout)); !created) return created;
  window_.onDestroyed = [] { wingui::quitMessageLoop(0); };
  // The program's own icon in the title bar and the task bar; a wizard without it still works.
  if (auto icon = wingui::Icon::fromResource(kProgramIcon)) (void)window_.setIcon(*icon);
  return {};
}

int Wizard::run() {
  window_.show();
  window_.activate();
  wingui::runMessageLoop();
  const bool closedWhileInstalling = installing_;
  tasks_.stopAll();
  if (closedWhileInstalling) {
    std::lock_guard lock(outcomeMu_);
    if (lastInstall_ && !refusedForeignOwner(*lastInstall_)) {
      setup_.writeInstallLog(installingTo_, lastInstall_->ok() ? texts::kInstalledLog + installingFor_
                                                               : texts::kInstallFailedLog + lastInstall_->error().text());
    }
    if (lastInstall_ && !lastInstall_->ok()) {
      wingui::messageBox(nullptr, texts::kInstallFailedBox, lastInstall_->error().text(), MessageIcon::Error);
    }
    return 0;
  }
  if (done_) {
    const auto& [dir, server] = *done_;
    if (wingui::messageBox(nullptr, texts::kDoneTitle, strprintf(texts::kDoneAsk, dir.c_str(), server.c_str()),
                           MessageIcon::Information, MessageButtons::YesNo) == MessageAnswer::Yes) {
      launch(dir);
    }
  }
  return 0;
}

void Wizard::start() {
  auto server = state::normalizeServer(server_.text(), state::ShortAddress::kAccepted);
  if (!server) {
    wingui::messageBox(&window_, texts::kBadServerTitle, server.error().text(), MessageIcon::Warning);
    return;
  }
  auto checkedDir = checkInstallDir(dir_.text());
  if (!checkedDir) {
    wingui::messageBox(&window_, texts::kBadDirTitle, checkedDir.error().text(), MessageIcon::Warning);
    return;
  }
  const std::string dir = *checkedDir;
  start_.setEnabled(false);
  status_.setText(texts::kChecking);
  // Results reach the window through its poster, which drops them once it is closed.
  runTask([this, dir, address = *server](const wingui::TaskRunner::Task& task) {
    // A folder that is not ours is named at once, before the service is asked.
    if (Status ours = setup_.checkFolderIsOurs(dir); !ours) {
      task.post([this, ours] { refusedFolder(ours); });
      return;
    }
    Status outcome = probeServer(address, task.stopToken());
    task.post([this, dir, address, outcome] { probed(dir, address, outcome); });
  });
}

void Wizard::refusedFolder(const Status& why) {
  window_.setBusy(false);
  status_.setText(texts::kReady);
  start_.setEnabled(true);
  wingui::messageBox(&window_, texts::kBadDirTitle, why.error().text(), MessageIcon::Warning);
}

void Wizard::probed(const std::string& dir, const std::string& server, const Status& outcome) {
  window_.setBusy(false);
  if (outcome) {
    status_.setText(texts::kServiceOk);
    doInstall(dir, server);
    return;
  }
  const std::string why = outcome.error().text();
  status_.setText(texts::kUnreachable + why);
  if (wingui::messageBox(&window_, texts::kUnreachableTitle, strprintf(texts::kUnreachableAsk, server.c_str(), why.c_str()),
                         MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes) {
    doInstall(dir, server);
  } else {
    start_.setEnabled(true);
  }
}

void Wizard::doInstall(const std::string& dir, const std::string& server) {
  installing_ = true;
  installingTo_ = dir;
  installingFor_ = server;
  runTask([this, dir, server](const wingui::TaskRunner::Task& task) {
    // The wizard has no way to leave out the shortcuts or the uninstall entry.
    Status outcome = setup_.installWithConfig(dir, server, false, false);
    {
      std::lock_guard lock(outcomeMu_);
      lastInstall_ = outcome;
    }
    task.post([this, dir, server, outcome] { installed(dir, server, outcome); });
  });
}

void Wizard::installed(const std::string& dir, const std::string& server, const Status& outcome) {
  installing_ = false;
  window_.setBusy(false);
  if (refusedForeignOwner(outcome)) {  // nothing written there, not even the log
    refusedFolder(outcome);
    return;
  }
  setup_.writeInstallLog(dir, outcome ? texts::kInstalledLog + server : texts::kInstallFailedLog + outcome.error().text());
  if (!outcome) {
    status_.setText(texts::kInstallFailedStatus + outcome.error().text());
    start_.setEnabled(true);
    wingui::messageBox(&window_, texts::kInstallFailedBox, outcome.error().text(), MessageIcon::Error);
    return;
  }
  done_ = {dir, server};
  window_.close();
}

void Wizard::runTask(std::function<void(const wingui::TaskRunner::Task&)> work) {
  // One task at a time (the start button is disabled meanwhile), so the runner has room.
  window_.setBusy(true);
  tasks_.run(window_.poster(), std::move(work));
}

}  // namespace

int runWizard(Installer& setup, const std::string& dir) {
  wingui::initialize();
  Wizard wizard(setup, dir);
  if (Status built = wizard.build(); !built) {
    message(texts::kWizardFailedTitle, texts::kWizardFailed + built.error().text());
    return 1;
  }
  return wizard.run();
}

}  // namespace tarnel::installer
