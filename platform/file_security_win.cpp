#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "platform/file_security.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform {

namespace {

// The SID of the user our token belongs to, in storage of its own.
class CurrentUser {
 public:
  Status read() {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
      return lastWindowsError("OpenProcessToken");
    }
    WinHandle token(rawToken);
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer_, sizeof buffer_, &size)) {
      return lastWindowsError("GetTokenInformation");
    }
    return {};
  }
  PSID sid() { return reinterpret_cast<TOKEN_USER*>(buffer_)->User.Sid; }

 private:
  alignas(TOKEN_USER) unsigned char buffer_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
};

// Memory that a security call allocated with LocalAlloc, freed once.
template <class T>
struct LocalMemory {
  T value = nullptr;
  ~LocalMemory() {
    if (value) LocalFree(value);
  }
};

// `path` itself, a folder or a link too, opened for nothing but its security.
HANDLE openForSecurity(const std::string& path, DWORD access) {
  return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

Status restrictToOwner(const std::string& path) {
  const std::string what = "protect " + path;
  CurrentUser user;
  if (Status read = user.read(); !read) return read.error().wrap(what + ": ");
  // SYSTEM and the Administrators group by their well-known SIDs.
  unsigned char system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system, adminsSize = sizeof admins;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize)) {
    return lastWindowsError(what);
  }
  std::wstring wide = widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastWindowsError(what);
  // A folder hands its entries down to what it holds and will hold; a file has nothing to hand down.
  const DWORD inheritance =
      attributes & FILE_ATTRIBUTE_DIRECTORY ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  EXPLICIT_ACCESS_W entries[3] = {};
  PSID sids[3] = {user.sid(), system, admins};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = inheritance;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  LocalMemory<PACL> acl;
  if (DWORD e = SetEntriesInAclW(3, entries, nullptr, &acl.value); e != ERROR_SUCCESS) {
    return windowsError(what, e);
  }
  // Protected: nothing the parent folder grants (to "Users", say) is inherited.
  const SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  DWORD e = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, info, nullptr, nullptr, acl.value, nullptr);
  if (e != ERROR_SUCCESS) return windowsError(what, e);
  return {};
}

Result<bool> ownedByAnotherUser(const std::string& path) {
  const std::string what = "owner of " + path;
  CurrentUser user;
  if (Status read = user.read(); !read) return read.error().wrap(what + ": ");
  // The handle, not GetNamedSecurityInfoW on the name, which would follow a link to its target.
  WinHandle f(openForSecurity(path, READ_CONTROL));
  if (!f) return lastWindowsError(what);
  PSID owner = nullptr;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  if (DWORD e = GetSecurityInfo(f.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &descriptor.value);
      e != ERROR_SUCCESS) {
    return windowsError(what, e);
  }
  if (!owner) return Error(what + ": none recorded");
  // A folder an elevated program made belongs to the Administrators group.
  return !EqualSid(owner, user.sid()) && !IsWellKnownSid(owner, WinLocalSystemSid) &&
         !IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

Result<std::string> integrityLabelOf(const std::string& path) {
  const std::string what = "label of " + path;
  // READ_CONTROL is all a label needs to be read (the rest of the SACL would need a privilege).
  WinHandle f(openForSecurity(path, READ_CONTROL));
  if (!f) return lastWindowsError(what);
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  const SECURITY_INFORMATION label = LABEL_SECURITY_INFORMATION;
  if (DWORD e = GetSecurityInfo(f.get(), SE_FILE_OBJECT, label, nullptr, nullptr, nullptr, nullptr, &descriptor.value);
      e != ERROR_SUCCESS) {
    return windowsError(what, e);
  }
  LocalMemory<LPWSTR> text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.value, SDDL_REVISION_1, label, &text.value,
                                                            nullptr)) {
    return lastWindowsError(what);
  }
  return narrow(text.value);
}

Status labelMediumNoReadUp(const std::string& dir) {
  // Checked first: setting a label walks everything the folder holds to hand it down.
  if (auto label = integrityLabelOf(dir); label && keepsLowerIntegrityOut(*label)) return {};
  const std::string what = "label " + dir;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  const std::wstring sddl = widen(kMediumNoReadUpLabel);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor.value,
                                                            nullptr)) {
    return lastWindowsError(what);
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  if (!GetSecurityDescriptorSacl(descriptor.value, &present, &sacl, &defaulted)) {
    return lastWindowsError(what);
  }
  if (!present) return Error(what + ": the label's text holds no label");
  // WRITE_OWNER is the right a label is set with; our own folder grants it to us.
  WinHandle f(openForSecurity(dir, READ_CONTROL | WRITE_OWNER));
  if (!f) return lastWindowsError(what);
  DWORD e =
      SetSecurityInfo(f.get(), SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl);
  if (e != ERROR_SUCCESS) return windowsError(what, e);
  return {};
}

}  // namespace tarnel::platform
