// The release this program belongs to, set by the build. Alone in its file so that a
// program linking a version of its own (the tests' newer release) replaces just this.
#include "client/gui/version.h"

namespace tarnel::gui {

const char* const appVersion = TARNEL_VERSION;

}  // namespace tarnel::gui
