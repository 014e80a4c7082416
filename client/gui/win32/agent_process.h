// Start-up, logging and the daemon's process.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace tarnel::gui {

std::string setupLog();
[[noreturn]] void fail(const std::string& message);
void showError(const std::string& title, const std::string& text);
bool reachable();
// Whether the daemon answers within `limit`; false at once when `stop` is requested.
bool waitAgent(std::chrono::milliseconds limit, std::stop_token stop = {});
std::string agentPath();
Status startAgent();
// How the GUI starts a program that outlives it (the daemon, the installer): window
// hidden, no console, detached, in the program's own folder.
platform::SpawnOptions detachProcess(const std::string& program, std::vector<std::string> args = {});
void stopAgent();
void safeCall(const std::string& label, const std::function<void()>& callback);

}  // namespace tarnel::gui
