// Which release this installer is and which service it points at, both set by the build.
#pragma once

namespace tarnel::installer {

// The release this installer carries; goes into update.log and the uninstall entry.
extern const char* const kVersion;
// The service address used when client.json names none (after trimming).
extern const char* const kDefaultServer;

}  // namespace tarnel::installer
