// The release this installer carries, set by the build. Alone in its file so that a
// program linking a version of its own (the tests' newer release) replaces just this.
#include "installer/release.h"

namespace tarnel::installer {

const char* const kVersion = TARNEL_VERSION;

}  // namespace tarnel::installer
