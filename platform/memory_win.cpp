#include <malloc.h>

#include "platform/memory.h"

namespace tarnel::platform {

// The CRT already serves every thread from the one process heap.
void shareOneHeap() {}

void releaseFreeMemory() { (void)_heapmin(); }

}  // namespace tarnel::platform
