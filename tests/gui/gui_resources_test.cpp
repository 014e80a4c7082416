// The desktop client polled a hundred times over: its GDI and USER objects must not
// grow. Windows counts them (GetGuiResources). Wine does not, so there the test counts
// what it sees from outside: the live entries of the process's GDI handle table and
// the process's windows.
#include <winternl.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "client/gui/texts.h"
#include "tests/gui/desktop_test.h"

namespace tarnel::guitest {
namespace {

struct GuiObjects {
  DWORD gdi = 0, user = 0;
};

// An entry of the GDI handle table that the process environment block points at;
// the same layout on Windows x64 and in Wine.
struct GdiHandleEntry {
  std::uint64_t object;
  std::uint16_t processId, count, unique;
  std::uint8_t type, flags;
  std::uint64_t userData;
};
static_assert(sizeof(GdiHandleEntry) == 24);
constexpr std::size_t kGdiTableInPeb = 0xF8;  // PEB.GdiSharedHandleTable, x64
constexpr std::size_t kGdiHandles = 0x10000;

std::optional<DWORD> gdiTableEntries(HANDLE process) {
  PROCESS_BASIC_INFORMATION info{};
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, nullptr) != 0) {
    return std::nullopt;
  }
  std::uint64_t table = 0;
  if (!ReadProcessMemory(process, reinterpret_cast<const char*>(info.PebBaseAddress) + kGdiTableInPeb, &table,
                         sizeof table, nullptr) ||
      table == 0) {
    return std::nullopt;
  }
  std::vector<GdiHandleEntry> entries(kGdiHandles);
  if (!ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.data(),
                         entries.size() * sizeof(GdiHandleEntry), nullptr)) {
    return std::nullopt;
  }
  return DWORD(std::count_if(entries.begin(), entries.end(), [](const GdiHandleEntry& e) { return e.type != 0; }));
}

BOOL CALLBACK countChild(HWND, LPARAM count) {
  ++*reinterpret_cast<DWORD*>(count);
  return TRUE;
}

// The process's top-level windows and all their descendants.
DWORD windowsOf(DWORD pid) {
  struct Count {
    DWORD pid, windows = 0;
  } count{pid};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Count*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != c->pid) return TRUE;
        ++c->windows;
        EnumChildWindows(hwnd, countChild, reinterpret_cast<LPARAM>(&c->windows));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.windows;
}

GuiObjects guiObjectsOf(HANDLE process, DWORD pid) {
  SetLastError(ERROR_SUCCESS);
  const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS), user = GetGuiResources(process, GR_USEROBJECTS);
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return {gdi, user};
  auto table = gdiTableEntries(process);
  EXPECT_TRUE(table.has_value()) << "neither GetGuiResources nor the GDI handle table counts GDI objects";
  return {table.value_or(0), windowsOf(pid)};
}

class GuiResources : public DesktopTest {
 protected:
  void SetUp() override {
    prepare(kDemoSeed);
    checkAnswers(R"({"port_open":true})");
  }

  // One poll as the 立即同步 button makes it (a sync request, then the status read
  // and shown), waited for: the button is enabled again once the window is idle.
  void poll(HWND sync) {
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutW(GetParent(sync), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(sync), BN_CLICKED),
                                  reinterpret_cast<LPARAM>(sync), SMTO_NORMAL, 30000, &ignored),
              0)
        << log();
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(sync) != FALSE; }, 30s));
  }
};

TEST_F(GuiResources, GdiAndUserObjectsDoNotGrowOverAHundredPolls) {
  startGui();
  ASSERT_TRUE(showsState(gui::texts::kLoggedOut));
  auto edits = children(window_, "Edit");
  ASSERT_EQ(edits.size(), 2u);
  setText(edits[0], "demo@tarnel.local");
  setText(edits[1], "demo-password-1");
  click(childWithText(window_, gui::texts::kLogin));
  ASSERT_TRUE(showsState(gui::texts::kRunning)) << log();
  HWND table = children(window_, "SysListView32").at(0);
  ASSERT_TRUE(waitUntil([&] { return rowCount(table) == 2; }, 40s));
  HWND sync = childWithText(window_, gui::texts::kSyncNow);
  ASSERT_NE(sync, nullptr);

  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(gui_->pid()));
  ASSERT_NE(process, nullptr);
  // What the first polls create once (fonts, brushes, the table's items) is not growth.
  for (int i = 0; i < 10; ++i) poll(sync);
  const GuiObjects before = guiObjectsOf(process, DWORD(gui_->pid()));
  EXPECT_GT(before.gdi, 0u);
  EXPECT_GT(before.user, 0u);

  for (int i = 0; i < 100; ++i) poll(sync);
  // The last answers may still be on their way to the window.
  GuiObjects after;
  waitUntil([&] {
    after = guiObjectsOf(process, DWORD(gui_->pid()));
    return after.gdi <= before.gdi && after.user <= before.user;
  }, 10s);
  EXPECT_LE(after.gdi, before.gdi);
  EXPECT_LE(after.user, before.user);
  EXPECT_EQ(rowCount(table), 2);
  CloseHandle(process);
  std::printf("GUI objects before and after 100 polls: GDI %lu -> %lu, USER %lu -> %lu\n", before.gdi, after.gdi,
              before.user, after.user);
}

}  // namespace
}  // namespace tarnel::guitest
