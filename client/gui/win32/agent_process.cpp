// Start-up helpers: the log file, the fatal-error box, and the daemon's process.
#include <windows.h>

#include <condition_variable>
#include <exception>
#include <mutex>

#include "client/gui/config.h"
#include "client/gui/local_api.h"
#include "client/gui/texts.h"
#include "client/gui/win32/agent_process.h"
#include "client/programs/programs.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win_text.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

std::string setupLog() {
  std::string dir = logDir();
  (void)platform::createDirectories(dir, 0755);
  std::string file = platform::joinPath(dir, "gui.log");
  return platform::setupLog(texts::kLogPrefix, file, platform::kLogRotateAt) ? file : "";
}

void showError(const std::string& title, const std::string& text) {
  // No main window exists yet, so the box has no owner.
  wingui::messageBox(nullptr, title, text, wingui::MessageIcon::Error);
}

void fail(const std::string& message) {
  platform::logf(texts::kLogFailed, message.c_str());
  showError(texts::kStartFailedTitle, message);
  std::exit(1);
}

// Another user's program answering on the port is no daemon of ours: one is started,
// and it fails visibly on the taken port instead of the GUI talking to a stranger.
bool reachable() {
  static const auto probe = platform::newHttpClient({std::chrono::milliseconds(500)});
  return ourDaemonAnswers(*probe, kLocalBase);
}

bool waitAgent(std::chrono::milliseconds limit, std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::mutex m;
  std::condition_variable_any woken;
  while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) {
    if (reachable()) return true;
    std::unique_lock lock(m);
    woken.wait_for(lock, stop, std::chrono::milliseconds(300), [] { return false; });
  }
  return false;
}

std::string agentPath() {
  std::string self = platform::executablePath();
  const std::string daemon = programs::fileOf(programs::kDaemon);
  if (self.empty()) return daemon;
  return platform::joinPath(platform::dirName(self), daemon);
}

platform::SpawnOptions detachProcess(const std::string& program, std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.workingDir = platform::dirName(program);
  options.hidden = true;    // SW_HIDE, CREATE_NO_WINDOW, standard handles on NUL
  options.detached = true;  // DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP: it outlives us
  return options;
}

Status startAgent() {
  std::string path = agentPath();
  DWORD attributes = GetFileAttributesW(platform::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return platform::lastWindowsError(path);
  // The address saved in the settings, so daemon and GUI talk to the same service. Its
  // log (with the engine's output, which it passes on) goes to a file beside gui.log
  // that the user can look at or send; the daemon rotates it itself, so it is its
  // only writer.
  (void)platform::createDirectories(logDir(), 0755);
  platform::SpawnOptions options =
      detachProcess(path, {"-server", loadClientConfig(), "-log", platform::joinPath(logDir(), "tarneld.log")});
  auto process = platform::spawn(options);
  if (!process) return process.error();
  platform::logf(texts::kLogAgentStarted, path.c_str(), (*process)->pid());
  return {};
}

void stopAgent() {
  // Only the daemon beside this GUI and its engine, of this user; failures do not matter.
  const programs::ownPrograms ours = programs::ownProgramsIn(platform::userProcesses(), platform::dirName(agentPath()));
  for (const auto* pids : {&ours.daemons, &ours.engines}) {
    for (int pid : *pids) (void)platform::killProcess(pid);
  }
}

void safeCall(const std::string& label, const std::function<void()>& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    platform::logf(texts::kLogCallbackFault, label.c_str(), e.what());
  } catch (...) {
    platform::logf(texts::kLogCallbackFault, label.c_str(), "unknown exception");
  }
}

}  // namespace tarnel::gui
