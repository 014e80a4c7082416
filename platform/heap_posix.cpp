/*
 * Caps glibc malloc arenas at two; other C libraries are left alone.
 */
#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnel::platform {

void limitHeapArenas() {
#if defined(__GLIBC__)
  (void)mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace tarnel::platform
