#include <windows.h>

#include "installer/win32/program.h"

namespace tarnel::installer {

std::string_view payload() {
  // Resource 2 of type RCDATA, from tarnel-setup.rc. A resource stays mapped for
  // the life of the process and needs no freeing.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const char*>(bytes), SizeofResource(nullptr, found)};
}

}  // namespace tarnel::installer
