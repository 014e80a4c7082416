/*
 * Checks owners and sets owner-only modes with stat, lstat and chmod. There are no labels here, so
 * reading one yields an empty string and labelling succeeds without doing anything.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_security.h"

namespace tarnel::platform {

Status restrictToOwner(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error("protect " + path + ": " + std::strerror(errno));
  // Folders become 0700 outright, while files keep only their owner bits: 0755 becomes 0700, and
  // 0604 becomes 0600.
  const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : st.st_mode & 0700;
  if (::chmod(path.c_str(), mode) != 0) return Error("chmod " + path + ": " + std::strerror(errno));
  return {};
}

Result<bool> ownedByAnotherUser(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error("owner of " + path + ": " + std::strerror(errno));
  return st.st_uid != ::geteuid() && st.st_uid != 0;
}

Result<std::string> integrityLabelOf(const std::string&) { return std::string(); }

Status labelMediumNoReadUp(const std::string&) { return {}; }

}  // namespace tarnel::platform
