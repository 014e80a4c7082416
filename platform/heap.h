// How a long-running program's heap is kept compact.
#pragma once

namespace tarnel::platform {

// For a daemon that runs for weeks and starts threads now and then (one reader and one
// watcher per engine process): glibc gives each new thread that allocates a heap arena
// of its own, up to eight per core, and every arena keeps freed memory resident, so
// the resident set creeps up by megabytes over the first hours without any leak. Two
// arenas are plenty for a program that allocates this little. Elsewhere it does nothing.
void limitHeapArenas();

}  // namespace tarnel::platform
