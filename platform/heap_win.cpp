#include "platform/heap.h"

namespace tarnel::platform {

// The process heap of Windows has no per-thread arenas.
void limitHeapArenas() {}

}  // namespace tarnel::platform
