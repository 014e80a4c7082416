/*
 * Tests StopSignals. On Windows, it runs the helper program in a hidden new console with "ctrl-c"
 * and a report path, then expects the report to read "stopped" and the exit code not to be 5. On
 * POSIX, it checks three things for SIGINT and SIGTERM: a raised signal requests stop without
 * reaching the handler installed earlier, destruction puts that handler back, and the handler then
 * gets the next signal. It also checks that an object made and destroyed without any signal
 * requests nothing.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>

#include "platform/test_helpers.h"

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/win_text.h"
#else
#include <signal.h>
#endif

namespace tarnel::platform {
namespace {

#ifdef _WIN32

// Ctrl+C reaches only the processes of a console, and the test program may have
// none (under Wine it has none), so the helper program gets a console of its own
// and sends the event to itself.
TEST(StopSignals, CtrlCRequestsStopAndTheDefaultReturnsAfterwards) {
  testing::TempDir dir("tarnel-ctrl-c");
  std::string report = joinPath(dir.path(), "report.txt");
  std::wstring line = L"\"" + widen(testing::childPath()) + L"\" ctrl-c \"" + widen(report) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // With STARTF_USESHOWWINDOW set, SW_HIDE keeps the new console's window hidden.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                             nullptr, &startup, &info))
      << windowsErrorText(GetLastError());
  // The wait has no time limit, so a helper that never exits hangs the test.
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::ifstream in(testing::toPath(report));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "stopped") << "exit code " << code;
  EXPECT_NE(code, 5u) << "Ctrl+C did not end the process after StopSignals was gone";
}

#else


// The counter is volatile sig_atomic_t so that the handler's write is well-defined and can be seen
// after raise returns.
volatile sig_atomic_t earlierHandlerCalls = 0;
void earlierHandler(int) {
  earlierHandlerCalls = earlierHandlerCalls + 1;
}

TEST(StopSignals, InterruptAndTerminationRequestStopThenEarlierHandlersReturn) {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction earlier {
    }, original{};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    // The original disposition is saved so that each signal is restored at the end of its loop
    // pass.
    sigaction(sig, &earlier, &original);
    earlierHandlerCalls = 0;

    std::stop_source source;
    {
      StopSignals signals(source);
      raise(sig);
      // The stop is requested on the watcher thread after the handler's pipe write, not inside
      // raise, so the test waits for it.
      EXPECT_TRUE(testing::awaitStop(source)) << "signal " << sig;
      EXPECT_EQ(earlierHandlerCalls, 0);
    }
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, earlierHandler) << "signal " << sig;
    raise(sig);
    // A count of exactly 1 shows that the earlier handler was restored and that StopSignals never
    // called it.
    EXPECT_EQ(earlierHandlerCalls, 1) << "signal " << sig;
    sigaction(sig, &original, nullptr);
  }
}

TEST(StopSignals, NothingHappensWithoutASignal) {
  std::stop_source source;
  { StopSignals signals(source); }
  // The quit byte sent by the destructor ends the watcher without requesting stop.
  EXPECT_FALSE(source.stop_requested());
}

#endif

}  // namespace
}  // namespace tarnel::platform
