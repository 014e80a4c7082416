// The autostart value in the registry and the about text of the settings.
#include "base/strings.h"
#include "client/gui/config.h"
#include "client/gui/settings.h"
#include "client/gui/texts.h"
#include "platform/process.h"

namespace tarnel::gui {
namespace {

constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Tarnel";

}  // namespace

Result<int> runReg(const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  options.program = "reg";
  options.args = args;
  auto process = platform::spawn(options);
  if (!process) return process.error();
  return (*process)->wait();
}

bool autostartEnabled(const RegRunner& reg) {
  auto code = reg({"query", kRunKey, "/v", kRunValue});
  return code && *code == 0;
}

Status setAutostart(bool on, const std::string& exePath, const RegRunner& reg) {
  if (!on) {
    // Switching off succeeds also when there was no value to delete.
    (void)reg({"delete", kRunKey, "/v", kRunValue, "/f"});
    return {};
  }
  if (exePath.empty()) return Error(texts::kNoExecutablePath);
  auto code = reg({"add", kRunKey, "/v", kRunValue, "/t", "REG_SZ", "/d", "\"" + exePath + "\"", "/f"});
  if (!code) return code.error();
  if (*code != 0) return Error(strprintf(texts::kAutostartFailed, *code));
  return {};
}

std::string aboutText(const std::string& server) { return strprintf(texts::kAboutFormat, appVersion, server.c_str()); }

}  // namespace tarnel::gui
