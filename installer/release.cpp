#include "installer/release.h"

namespace tarnel::installer {

// From the build; the version is in version.cpp.
const char* const kDefaultServer = TARNEL_DEFAULT_SERVER;

}  // namespace tarnel::installer
