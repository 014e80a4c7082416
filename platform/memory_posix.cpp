#include <malloc.h>

#include "platform/memory.h"

// Checked after <malloc.h>, which defines it: a check before any libc header would
// quietly turn both functions into nothing.
#if !defined(__GLIBC__)
#error "the heap tuning below is glibc's"
#endif

namespace tarnel::platform {

void shareOneHeap() { (void)mallopt(M_ARENA_MAX, 1); }

void releaseFreeMemory() { (void)malloc_trim(0); }

}  // namespace tarnel::platform
