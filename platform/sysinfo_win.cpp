// winsock2.h first: it must precede windows.h, which it includes.
#include <winsock2.h>

#include <iphlpapi.h>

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

std::optional<std::string> hostName() {
  wchar_t name[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return std::nullopt;
  return narrow(std::wstring_view(name, size));
}

std::optional<std::string> firstHardwareAddress() {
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
    if (a->PhysicalAddressLength > 0) {
      return formatHardwareAddress(a->PhysicalAddress,
                                   std::min<size_t>(a->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH));
    }
  }
  return std::nullopt;
}

}  // namespace tarnel::platform
