#include <windows.h>

#include "platform/dll_search.h"

namespace tarnel::platform {

void loadLibrariesFromSystemFolderOnly() {
  // Neither the program's folder nor the current one nor PATH: System32 alone.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace tarnel::platform
