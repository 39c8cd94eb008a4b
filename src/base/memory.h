// Keeps the process's resident memory near what it uses: glibc's allocator
// otherwise keeps each thread's arena at its peak after a large request.
//
// Thread safety: both functions may be called from any thread.
#pragma once

#include <cstddef>

namespace quillfin {

// A request or answer at least this large is followed by ReturnFreeMemory().
inline constexpr size_t kLargeRequestBytes = 1 << 20;

// Sets the allocator up at start: blocks of 1 MiB and more are mapped on
// their own (and unmapped when freed) whatever sizes were freed before, and
// free memory at the top of a heap is given back from 1 MiB on.
void ConfigureAllocator();

// Gives the free pages of every arena back to the system (malloc_trim).
// Costs about a millisecond per hundred megabytes of heap.
void ReturnFreeMemory();

}  // namespace quillfin
