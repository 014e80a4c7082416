#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include "platform/process_info.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Calls `each` with every process entry of a fresh system snapshot.
template <class F>
void forEachProcess(F each) {
  Handle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snapshot.h == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry)) each(entry);
}

}  // namespace

Result<ProcessUsage> processUsage(int pid) {
  Handle process{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) return Error("process " + std::to_string(pid) + ": " + windowsErrorText(GetLastError()));
  ProcessUsage usage;
  PROCESS_MEMORY_COUNTERS memory{};
  if (K32GetProcessMemoryInfo(process.h, &memory, sizeof memory)) {
    usage.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(process.h, &handles)) usage.handles = static_cast<int>(handles);
  forEachProcess([&](const PROCESSENTRY32W& e) {
    if (e.th32ProcessID == static_cast<DWORD>(pid)) usage.threads = static_cast<int>(e.cntThreads);
  });
  return usage;
}

int currentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::vector<ChildProcess> childProcesses(int pid) {
  std::vector<ChildProcess> children;
  forEachProcess([&](const PROCESSENTRY32W& e) {
    if (e.th32ParentProcessID == static_cast<DWORD>(pid)) {
      children.push_back({static_cast<int>(e.th32ProcessID), narrow(e.szExeFile)});
    }
  });
  return children;
}

}  // namespace tarnel::platform
