// Socket owners from the TCP tables (GetExtendedTcpTable with owning process ids),
// then what that process's token says: its user (compared with our own), its
// integrity level and whether it runs in an AppContainer.
// winsock2.h first: it must precede windows.h, which it includes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/peer_identity.h"
#include "platform/tcp_endpoint.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

// One row of either table, with its port in host order.
struct TcpRow {
  TcpEndpoint local, remote;
  DWORD state = 0;
  DWORD pid = 0;
};

TcpEndpoint endpointOf(bool v6, const void* ip, DWORD networkPort) {
  TcpEndpoint e;
  e.v6 = v6;
  std::memcpy(e.ip.data(), ip, v6 ? 16 : 4);
  e.port = ntohs(static_cast<u_short>(networkPort));
  return e;
}

// The whole table of one address family; the table can grow between the size query
// and the read, so this asks again until the buffer fits.
Result<std::vector<unsigned char>> readTable(ULONG family, TCP_TABLE_CLASS which) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD result = GetExtendedTcpTable(nullptr, &size, FALSE, family, which, 0);
  while (result == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    result = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, which, 0);
  }
  if (result != NO_ERROR) return windowsError("GetExtendedTcpTable", result);
  return buffer;
}

// `which`: the connections alone, or the listeners alone; each check reads only the
// part of the table it looks at.
Result<std::vector<TcpRow>> tcpRows(TCP_TABLE_CLASS which) {
  std::vector<TcpRow> rows;
  auto v4 = readTable(AF_INET, which);
  if (!v4) return v4.error();
  if (!v4->empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& r = table->table[i];
      rows.push_back({endpointOf(false, &r.dwLocalAddr, r.dwLocalPort), endpointOf(false, &r.dwRemoteAddr, r.dwRemotePort),
                      r.dwState, r.dwOwningPid});
    }
  }
  auto v6 = readTable(AF_INET6, which);
  if (!v6) return rows;  // a system without IPv6 has no such connections
  if (!v6->empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& r = table->table[i];
      rows.push_back({endpointOf(true, r.ucLocalAddr, r.dwLocalPort), endpointOf(true, r.ucRemoteAddr, r.dwRemotePort),
                      r.dwState, r.dwOwningPid});
    }
  }
  return rows;
}

// One piece of a token's information (TokenUser, TokenIntegrityLevel, ...), as bytes.
Result<std::vector<unsigned char>> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) {
    return lastWindowsError("GetTokenInformation");
  }
  return buffer;
}

Result<WinHandle> openToken(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return lastWindowsError("OpenProcessToken");
  return WinHandle(raw);
}

// Process `pid` opened to read its token and image name; `who` names it in the error.
Result<WinHandle> openForInspection(DWORD pid, const std::string& who) {
  WinHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return lastWindowsError(who + " (process " + std::to_string(pid) + ") cannot be inspected");
  return process;
}

std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unnamed user";
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

// What the token of `process` says, with `ourUser` (TOKEN_USER bytes) to compare with.
Result<PeerProcess> tokenFacts(HANDLE process, const std::vector<unsigned char>& ourUser) {
  auto token = openToken(process);
  if (!token) return token.error();
  auto user = tokenInformation(token->get(), TokenUser);
  if (!user) return user.error();
  PSID sid = reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid;
  PeerProcess facts;
  facts.user = sidText(sid);
  facts.ourUser = EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(ourUser.data())->User.Sid);
  // The label's last sub-authority is the level; a token without one counts as untrusted.
  facts.integrity = Integrity::kUntrusted;
  if (auto label = tokenInformation(token->get(), TokenIntegrityLevel)) {
    PSID level = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label->data())->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(level);
    if (count > 0) facts.integrity = static_cast<Integrity>(*GetSidSubAuthority(level, count - 1));
  }
  DWORD inContainer = 0;
  DWORD size = sizeof inContainer;
  // Systems before Windows 8 know no AppContainers and refuse the question.
  if (GetTokenInformation(token->get(), TokenIsAppContainer, &inContainer, size, &size)) facts.appContainer = inContainer != 0;
  return facts;
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool wine() {
  // Wine's ntdll exports this; Windows' does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The processes listening on `address` or on the wildcard address of its family with
// its port (Wine lists them with process id 0).
Result<std::vector<DWORD>> listenerPids(const TcpEndpoint& address) {
  auto rows = tcpRows(TCP_TABLE_OWNER_PID_LISTENER);
  if (!rows) return rows.error();
  const TcpEndpoint wanted[] = {address, wildcardOf(address), v4Mapped(address), wildcardOf(v4Mapped(address))};
  std::vector<DWORD> pids;
  for (const TcpRow& r : *rows) {
    if (r.state == MIB_TCP_STATE_LISTEN && std::find(std::begin(wanted), std::end(wanted), r.local) != std::end(wanted)) {
      pids.push_back(r.pid);
    }
  }
  return pids;
}

class TcpTablePeerIdentity : public PeerIdentity {
 public:
  TcpTablePeerIdentity() : underWine_(wine()) {}

  std::string uncheckable() const override {
    if (!underWine_) return {};
    return "Wine reports no owning process of TCP connections; local callers are not checked";
  }

  Result<std::vector<PeerProcess>> peerProcesses(const std::string& local, const std::string& peer) const override {
    if (underWine_) return std::vector<PeerProcess>{{"an unchecked user", true}};
    auto ours = parseTcpEndpoint(local);
    auto theirs = parseTcpEndpoint(peer);
    if (!ours) return ours.error();
    if (!theirs) return theirs.error();
    auto rows = tcpRows(TCP_TABLE_OWNER_PID_CONNECTIONS);
    if (!rows) return rows.error();
    // The other socket sees the connection the other way round; a caller's socket is
    // established (what is closing or closed holds no caller any more).
    std::vector<PeerProcess> processes;
    for (const TcpRow& r : *rows) {
      const bool forward = r.local == *theirs && r.remote == *ours;
      const bool mapped = r.local == v4Mapped(*theirs) && r.remote == v4Mapped(*ours);
      if (!(forward || mapped) || r.state != MIB_TCP_STATE_ESTAB) continue;
      auto facts = callerFacts(r.pid, "the process at " + peer);
      if (!facts) return facts.error();
      processes.push_back(std::move(*facts));
    }
    return processes;
  }

  Status checkListener(const std::string& address, const std::string& programFile) const override {
    if (underWine_) return {};
    auto endpoint = parseTcpEndpoint(address);
    if (!endpoint) return endpoint.error();
    auto pids = listenerPids(*endpoint);
    if (!pids) return pids.error();
    if (pids->empty()) return Error("nothing listens on " + address);
    for (DWORD pid : *pids) {
      if (Status s = checkProcess(pid, "the program listening on " + address, programFile); !s) return s;
    }
    return {};
  }

 private:
  // A caller we keep refusing would have its token read for every connection it
  // opens: its refused facts are kept a while, per process.
  static constexpr ULONGLONG kRefusalKeptMs = 10000;
  static constexpr std::size_t kRefusalsKept = 256;

  Result<PeerProcess> callerFacts(DWORD pid, const std::string& who) const {
    const ULONGLONG now = GetTickCount64();
    {
      std::lock_guard lock(refusedMu_);
      auto known = refused_.find(pid);
      if (known != refused_.end() && now < known->second.second) return known->second.first;
    }
    auto facts = processFacts(pid, who);
    if (!facts) return facts.error();
    facts->pid = static_cast<int>(pid);
    if (!admitPeer(*facts, who)) {
      std::lock_guard lock(refusedMu_);
      if (refused_.size() >= kRefusalsKept) refused_.clear();
      refused_[pid] = {*facts, now + kRefusalKeptMs};
    }
    return facts;
  }

  // The token facts of process `pid`.
  static Result<PeerProcess> processFacts(DWORD pid, const std::string& who) {
    if (pid == 0) return Error(who + " has no known process");
    auto process = openForInspection(pid, who);
    if (!process) return process.error();
    auto self = openToken(GetCurrentProcess());
    if (!self) return self.error().wrap("our own user: ");
    auto ours = tokenInformation(self->get(), TokenUser);
    if (!ours) return ours.error().wrap("our own user: ");
    auto facts = tokenFacts(process->get(), *ours);
    if (!facts) return facts.error().wrap(who + ": ");
    return facts;
  }

  // Passes when process `pid` runs as our user (and is `programFile` when not empty).
  Status checkProcess(DWORD pid, const std::string& who, const std::string& programFile) const {
    auto facts = processFacts(pid, who);
    if (!facts) return facts.error();
    if (!facts->ourUser) return Error(who + " (process " + std::to_string(pid) + ") runs as another user");
    if (programFile.empty()) return {};
    auto process = openForInspection(pid, who);
    if (!process) return process.error();
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!QueryFullProcessImageNameW(process->get(), 0, path, &size)) {
      return lastWindowsError(who + ": QueryFullProcessImageNameW");
    }
    const std::string file = fileNameOf(narrow(std::wstring_view(path, size)));
    if (CompareStringOrdinal(widen(file).c_str(), -1, widen(programFile).c_str(), -1, TRUE) != CSTR_EQUAL) {
      return Error(who + " is " + file + ", not " + programFile);
    }
    return {};
  }

  const bool underWine_;
  mutable std::mutex refusedMu_;
  mutable std::map<DWORD, std::pair<PeerProcess, ULONGLONG>> refused_;  // pid -> facts, kept until
};

}  // namespace

const PeerIdentity& systemPeerIdentity() {
  static const TcpTablePeerIdentity identity;
  return identity;
}

Result<ListenerProcess> listenerProcess(const std::string& address, int pid) {
  auto endpoint = parseTcpEndpoint(address);
  if (!endpoint) return endpoint.error();
  // Wine's TCP table has no owning processes (and refuses to be read with them).
  static const bool underWine = wine();
  if (underWine) return ListenerProcess::kOnlyThat;
  auto pids = listenerPids(*endpoint);
  if (!pids) return pids.error();
  if (pids->empty()) return ListenerProcess::kNone;
  for (DWORD listener : *pids) {
    if (listener != static_cast<DWORD>(pid)) return ListenerProcess::kAnother;
  }
  return ListenerProcess::kOnlyThat;
}

}  // namespace tarnel::platform
