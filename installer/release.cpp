#include "installer/installer.h"

namespace tarnel::installer {

// Both come from the build (the project's version and its default service address).
const char* const kVersion = TARNEL_VERSION;
const char* const kDefaultServer = TARNEL_DEFAULT_SERVER;

}  // namespace tarnel::installer
