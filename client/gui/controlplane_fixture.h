// For the GUI's tests: the seeded control-plane stand-in and the daemon's login to it
// as the GUI borrows it.
#pragma once

#include "client/gui/credential.h"
#include "standins/controlplane/seeded_test.h"

namespace tarnel::gui {

class ControlPlaneTest : public controlplane::SeededTest {
 protected:
  void SetUp() override {
    SeededTest::SetUp();
    if (HasFatalFailure()) return;
    cred_ = {cp_->baseUrl(), kToken, kAccount};
  }

  credential cred_;
};

}  // namespace tarnel::gui
