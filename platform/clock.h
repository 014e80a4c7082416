// Local wall-clock time with the zone offset, for timestamps written to files.
#pragma once

#include "base/time.h"

namespace tarnel::platform {

// Now, carrying the local zone's offset from UTC.
Time nowLocal();
// The local zone's offset from UTC in seconds at the given Unix time.
int localOffsetSeconds(std::int64_t unixSeconds);

}  // namespace tarnel::platform
