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
#include "tests/gui/desktop.h"

namespace tarnel::guitest {

class DesktopTest : public ::testing::Test {
 protected:
  // The stand-in with this seed (its nodes served by `relay` when given), and the programs.
  void prepare(const std::string& seed, const std::string& relay = "");
  void TearDown() override;

  // A test switch of the stand-in; its JSON answer.
  jsonx::Json admin(const std::string& method, const std::string& path, const std::string& body = "");
  // What the control plane's port check of every tunnel answers.
  void checkAnswers(const std::string& body);
  // The requests the stand-in received on paths matching `pattern`.
  jsonx::Json requests(const std::string& pattern);

  void startGui();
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
  std::string dir_;
  std::unique_ptr<platform::Process> gui_;
  HWND window_ = nullptr;
  int boxes_ = 0;
};

}  // namespace tarnel::guitest
