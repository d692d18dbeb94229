// engine/allocator.h: process-wide tuning of the C library's allocator for the programs of the
// project (playpen, playpen-run). Embedders choose their own allocator; nothing in the engine
// calls this.
#pragma once

#include <malloc.h>

// The collector frees many small blocks in every step. With glibc's fast bins, freeing a block
// that merges into a large free area makes the allocator consolidate every fast bin at once, a
// pause of 10-30 ms inside one collector step (seen in bench/gc_steps.lua). Without fast bins
// the longest step stays below 0.3 ms, and allocation-heavy scripts run a little faster too.
inline void tuneAllocatorForCollector() {
#ifdef M_MXFAST
    mallopt(M_MXFAST, 0);
#endif
}
