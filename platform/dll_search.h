// Where a program's DLLs come from. Installers are run from Downloads folders, where
// anyone may have left a winhttp.dll: from this call on, every DLL that is not loaded
// yet comes from the system folder only. Call it first thing in main; the DLLs that
// are not KnownDLLs are delay-loaded (cmake/delay_load.cmake), so none of them is
// loaded before it.
#pragma once

namespace tarnel::platform {

void loadLibrariesFromSystemFolderOnly();

}  // namespace tarnel::platform
