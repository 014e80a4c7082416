// The C heap of a program that runs all day: few allocator arenas, and free pages
// handed back to the system after a burst of work.
#pragma once

namespace tarnel::platform {

// Lets every thread share one heap instead of an arena per thread, so memory that one
// thread freed serves the others and can be returned. Call at start, before any thread.
void shareOneHeap();

// Returns the heap's free pages to the system, such as after a burst of requests or a
// sync cycle. Costs a walk over the heap: call it when work ends, not per request.
void releaseFreeMemory();

}  // namespace tarnel::platform
