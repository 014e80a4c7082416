// winsock2.h first: it must precede windows.h, which it includes.
#include <winsock2.h>

#include <iphlpapi.h>
#include <winver.h>

#include <algorithm>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/win_text.h"

namespace tarnel::platform {

const char* osName() {
  return "windows";
}

const char* archName() {
  return "amd64";
}

std::string osVersion() {
  // GetVersionEx answers what the program's manifest declares, not the running system;
  // ntdll's RtlGetVersion tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  // The structure's size must be set before the call.
  info.dwOSVersionInfoSize = sizeof info;
  auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (!get || get(&info) != 0) return "Windows";
  // For example, 10, 0 and 19045 give "Windows 10.0.19045".
  return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

std::optional<std::string> programVersion(const std::string& path) {
  const std::wstring file = widen(path);
  DWORD ignored = 0;
  // A size of 0 means the file has no version resource or could not be read.
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path "\\" asks for the root VS_FIXEDFILEINFO block. The length check refuses a block too
  // short to hold it.
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof *fixed) {
    return std::nullopt;
  }
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::optional<std::string> hostName() {
  wchar_t name[256];
  // The size goes in as the buffer's capacity in characters. On success it comes back as the
  // name's length without the terminator, so the view leaves out the NUL.
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return std::nullopt;
  return narrow(std::wstring_view(name, size));
}

std::optional<std::string> firstHardwareAddress() {
  // On ERROR_BUFFER_OVERFLOW the call stores the size it needs in size, and the loop grows the
  // buffer and tries again.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result;
  do {  // the list can grow between the calls
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  } while (result == ERROR_BUFFER_OVERFLOW);
  if (result != NO_ERROR) return std::nullopt;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    // Any adapter with a non-zero length counts, even if its bytes are all zero. The length is
    // clamped to the size of the PhysicalAddress array.
    if (a->PhysicalAddressLength > 0) {
      return formatHardwareAddress(a->PhysicalAddress,
                                   std::min<size_t>(a->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH));
    }
  }
  return std::nullopt;
}

}  // namespace tarnel::platform
