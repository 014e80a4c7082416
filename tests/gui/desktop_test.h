// What the desktop client's end-to-end tests share: the control-plane stand-in
// in-process, the real programs copied into a fresh directory whose configuration
// points the GUI at the stand-in, the GUI started like a user starts it, and the
// questions tests ask of its windows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/jsonx.h"
#include "platform/process.h"
#include "standins/controlplane/controlplane.h"
#include "standins/relay/relay.h"
#include "tests/gui/desktop.h"

namespace tarnel::guitest {

// One account, demo@tarnel.local with the password demo-password-1, holding a TCP and
// an HTTP tunnel on one node: what most of the desktop tests start from.
inline constexpr const char* kDemoSeed = R"({
  "nodes": [{"id": 1, "name": "本机演示节点", "host": "127.0.0.1", "relay_addr": "127.0.0.1:7000",
             "ports": {"min": 20001, "max": 20999}}],
  "accounts": [{"account": "demo@tarnel.local", "password": "demo-password-1", "plan": "演示版",
    "expires_at": "2027-12-31T23:59:59+08:00", "quota": {"name": "q-demo", "limit": "100GB", "direction": "total"},
    "tunnels": [
      {"id": 1, "name": "demo-web", "proto": "tcp", "node_id": 1, "local_addr": "127.0.0.1:8080"},
      {"id": 2, "name": "demo-site", "proto": "http", "node_id": 1, "local_addr": "127.0.0.1:8081",
       "domain": "demo.example.com"}]}]
})";

class DesktopTest : public ::testing::Test {
 protected:
  // The stand-in with this seed (its nodes served by `relay`; when none is given, by a
  // relay of the test's own, so that the tunnels bind as they do for a user), and the
  // programs.
  void prepare(const std::string& seed, const std::string& relay = "");
  void TearDown() override;

  // A test switch of the stand-in; its JSON answer.
  jsonx::Json admin(const std::string& method, const std::string& path, const std::string& body = "");
  // What the control plane's port check of every tunnel answers.
  void checkAnswers(const std::string& body);
  // The requests the stand-in received on paths matching `pattern`.
  jsonx::Json requests(const std::string& pattern);

  void startGui();
  // Logs the demo account in through the login row and waits for "运行中".
  void logIn();
  // Starts the daemon in `folder` as the GUI does, outliving the test's process.
  void startDaemonIn(const std::string& folder);
  // A visible top-level window of the GUI with this title (a dialog or a box), waited for.
  HWND waitWindow(const std::string& title, const std::string& className = "");
  // Waits for the message box with this title, checks its text and answers it; its whole text.
  std::string answerBox(const std::string& title, const std::string& text, UINT answer);
  bool showsState(const std::string& state);
  // A log file of the GUI's log folder.
  std::string log(const std::string& name = "gui.log");
  // With TARNEL_GUI_SHOTS set (by tests/gui/screenshots), asks the script to
  // photograph the screen now and waits until it has.
  void shots(const std::string& name);

  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::unique_ptr<relay::Relay> ownRelay_;
  std::string dir_;
  std::unique_ptr<platform::Process> gui_;
  HWND window_ = nullptr;
  int boxes_ = 0;
};

}  // namespace tarnel::guitest
