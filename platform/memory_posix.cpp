#include <malloc.h>

#include "platform/memory.h"

namespace tarnel::platform {

void shareOneHeap() {
  // glibc gives each thread that meets a locked arena a new one (up to 8 per core),
  // which keeps what it took for good; one arena is plenty for a daemon this quiet.
  (void)mallopt(M_ARENA_MAX, 1);
}

void releaseFreeMemory() { (void)malloc_trim(0); }

}  // namespace tarnel::platform
