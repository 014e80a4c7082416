/*
 * Answers the process questions on Windows from a Toolhelp snapshot of all processes, opened
 * process handles and their tokens. processUsage combines the memory counters and handle count of
 * one opened process with the thread count found in a snapshot. When the handle count reads 0, it
 * falls back to counting that pid in the system handle table. userProcesses compares each
 * process's token SID with our own, and askToEnd posts WM_CLOSE to the target's top-level windows.
 */
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/process_info.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

// Calls `each` with every process entry of a fresh system snapshot.
template <class F>
void forEachProcess(F each) {
  // A failed snapshot calls `each` for nothing, so callers see an empty process list.
  WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    each(entry);
  }
}

// The system's handle table, counted for one process: what GetProcessHandleCount says,
// for systems where that call answers 0 for every process but our own (Wine).
int handlesInSystemTable(int pid) {
  // The field order and sizes must match the system's own layout, since the buffer is read through
  // these structs.
  struct Entry {  // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
  };
  struct Table {  // SYSTEM_HANDLE_INFORMATION_EX
    ULONG_PTR count;
    ULONG_PTR reserved;
    Entry entries[1];
  };
  // Class 64 returns the extended handle table; the length-mismatch status means the buffer was
  // too small.
  constexpr ULONG kSystemExtendedHandleInformation = 64;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  std::vector<unsigned char> buffer(1 << 16);
  LONG status = 0;
  // The table can grow between calls, so each retry at least doubles the buffer (from 64 KiB) or
  // takes the reported size plus 4096 spare bytes, for up to eight tries.
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status != kInfoLengthMismatch) break;
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  // A negative status is a failure, including a buffer still too small after eight tries; the
  // count is then 0.
  if (status < 0) return 0;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  int count = 0;
  // Each comparison adds 1 for an entry owned by this pid and 0 otherwise.
  for (ULONG_PTR i = 0; i < table->count; ++i) count += table->entries[i].processId == static_cast<ULONG_PTR>(pid);
  return count;
}

// The user a process runs as, compared by SID; false when it cannot be asked.
bool runsAsUser(HANDLE process, PSID user) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  WinHandle owned(token);
  // Room for TOKEN_USER plus the largest possible SID lets one call succeed, and the alignment
  // makes the cast to TOKEN_USER valid.
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, user);
}

}  // namespace

Result<ProcessUsage> processUsage(int pid) {
  WinHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid)));
  if (!process) return lastWindowsError("process " + std::to_string(pid));
  ProcessUsage usage;
  PROCESS_MEMORY_COUNTERS memory{};
  // Without memory information residentBytes stays 0.
  if (K32GetProcessMemoryInfo(process.get(), &memory, sizeof memory)) {
    usage.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(process.get(), &handles)) usage.handles = static_cast<int>(handles);
  // A 0 from GetProcessHandleCount is taken as no answer, and the system table is counted instead.
  if (usage.handles == 0) usage.handles = handlesInSystemTable(pid);
  // If the pid is missing from the snapshot, threads stays 0.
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

std::vector<UserProcess> userProcesses() {
  std::vector<UserProcess> found;
  HANDLE selfToken = nullptr;
  // Without our own user SID nothing can be compared, so the list is empty.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &selfToken)) return found;
  WinHandle ownedToken(selfToken);
  alignas(TOKEN_USER) unsigned char self[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(selfToken, TokenUser, self, sizeof self, &size)) return found;
  PSID user = reinterpret_cast<TOKEN_USER*>(self)->User.Sid;
  const DWORD ownPid = GetCurrentProcessId();
  forEachProcess([&](const PROCESSENTRY32W& e) {
    // Pid 0 is the idle process, never one of ours.
    if (e.th32ProcessID == ownPid || e.th32ProcessID == 0) return;
    // Limited information is all that is needed, and is granted for more processes.
    WinHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
    if (!process || !runsAsUser(process.get(), user)) return;
    // 32768 wide characters is the longest path Windows allows; length goes in as the buffer size
    // and comes back as the characters written.
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) return;
    image.resize(length);
    found.push_back({static_cast<int>(e.th32ProcessID), static_cast<int>(e.th32ParentProcessID), narrow(image)});
  });
  return found;
}

void askToEnd(int pid) {
  // What "taskkill /IM x" without /F does: a close request to each of its windows.
  struct Search {
    DWORD pid;
  } search{static_cast<DWORD>(pid)};
  // EnumWindows visits top-level windows only, and the callback returns TRUE to keep going.
  // PostMessageW queues the request without waiting, so a process with no top-level window is
  // never asked.
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == reinterpret_cast<Search*>(data)->pid) PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
}

}  // namespace tarnel::platform
