/*
 * Protects secrets with DPAPI for the current user. blobOf points a DATA_BLOB at the caller's
 * bytes without copying them. takeBlob copies DPAPI's output into a string, then zeroes and frees
 * DPAPI's buffer.
 */
#include <windows.h>

#include <dpapi.h>

#include "platform/secret.h"
#include "platform/win_text.h"

namespace tarnel::platform {
namespace {

DATA_BLOB blobOf(std::string_view bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  // The const_cast is needed because DATA_BLOB holds a non-const pointer; the blob is only passed
  // to DPAPI as input.
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// Takes ownership of a blob that DPAPI allocated.
std::string takeBlob(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  // The buffer is zeroed before it is freed so that unsealed plain text does not stay behind in
  // released memory.
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

}  // namespace

bool secretProtectionAvailable() {
  return true;
}

Result<std::string> protectSecret(std::string_view plain) {
  // cbData is a DWORD, so any larger size would be truncated in blobOf.
  if (plain.size() > MAXDWORD) return Error("secret too large");
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  // UI_FORBIDDEN: a background program must never wait for a prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return lastWindowsError("CryptProtectData");
  }
  return takeBlob(out);
}

Result<std::string> unprotectSecret(std::string_view sealed) {
  if (sealed.size() > MAXDWORD) return Error("sealed secret too large");
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return lastWindowsError("CryptUnprotectData");
  }
  return takeBlob(out);
}

}  // namespace tarnel::platform
