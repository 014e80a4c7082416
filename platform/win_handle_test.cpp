// The one owner of kernel handles and the error texts of failed Win32 calls (Windows only).
#include "platform/win_handle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/win_text.h"

namespace tarnel::platform {
namespace {

bool isOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != 0;
}

HANDLE newEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Each kind of failure value is none, so `if (!h)` holds after either kind of call, and
// the reason is still there to report.
TEST(WinHandle, BothFailureValuesAreNoHandle) {
  struct Case {
    const char* call;
    HANDLE (*open)();
    DWORD error;
  };
  const Case cases[] = {
      {"CreateFileW",
       [] {
         return CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
       },
       ERROR_PATH_NOT_FOUND},
      {"OpenProcess", [] { return OpenProcess(SYNCHRONIZE, FALSE, 0); }, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    WinHandle h(c.open());
    const DWORD error = GetLastError();
    EXPECT_FALSE(h) << c.call;
    EXPECT_EQ(h.get(), nullptr) << c.call;
    EXPECT_EQ(error, c.error) << c.call;
    EXPECT_TRUE(h.close()) << c.call;  // nothing to close is no failure
  }
  EXPECT_FALSE(WinHandle(GetCurrentProcess())) << "the pseudo-handle must never be closed";
}

TEST(WinHandle, ClosesOnceAndHandsOverOnRelease) {
  HANDLE raw = newEvent();
  {
    WinHandle first(raw);
    WinHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    first = std::move(second);
    EXPECT_EQ(first.get(), raw);
    EXPECT_TRUE(isOpen(raw));
    EXPECT_TRUE(first.close());
    EXPECT_FALSE(isOpen(raw));
    EXPECT_TRUE(first.close()) << "a second close does nothing";
  }

  HANDLE kept = newEvent();
  {
    WinHandle owner(kept);
    EXPECT_EQ(owner.release(), kept);
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(isOpen(kept)) << "released, yet closed";
  CloseHandle(kept);

  HANDLE replaced = newEvent();
  WinHandle owner(replaced);
  owner = WinHandle(newEvent());
  EXPECT_FALSE(isOpen(replaced)) << "a handle replaced by assignment stays open";
}

// What users read when a call fails: "what: <system text>", with the failing call's own
// error, not one left by what ran after it.
TEST(WindowsError, NamesTheOperationAndTheFailingCallsReason) {
  auto base = std::filesystem::temp_directory_path() / "tarnel-win-error-test";
  std::filesystem::remove_all(base);
  const std::string missingFile = (base / "missing.txt").string();
  const std::string missingDir = (base / "none" / "file.txt").string();
  std::filesystem::create_directories(base);

  Status read = readFilePieces(missingFile, [](std::string_view) {});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "open " + missingFile + ": " + windowsErrorText(ERROR_FILE_NOT_FOUND));
  Status written = writeFile(missingDir, "x", 0644);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(), "open " + missingDir + ": " + windowsErrorText(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace tarnel::platform
