#include "platform/dll_search.h"

namespace tarnel::platform {

// The dynamic linker's search is fixed at start (no current folder in it).
void loadLibrariesFromSystemFolderOnly() {}

}  // namespace tarnel::platform
