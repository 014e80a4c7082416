// The C heap of a program that runs all day: one allocator arena, and free pages
// handed back to the system after a burst of work.
#pragma once

namespace tarnel::platform {

// glibc gives each thread that meets a locked arena one of its own (up to eight per
// core), and every arena keeps what it freed resident, so a daemon that starts a thread
// now and then creeps up by megabytes over its first hours without any leak. One shared
// arena lets memory that one thread freed serve the others and be returned. Call at
// start, before any thread. Elsewhere it does nothing.
void shareOneHeap();

// Returns the heap's free pages to the system, such as after a burst of requests or a
// sync cycle. Costs a walk over the heap: call it when work ends, not per request.
void releaseFreeMemory();

}  // namespace tarnel::platform
