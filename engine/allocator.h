// engine/allocator.h: process-wide set-up of the allocator behind the programs of the project
// (playpen, playpen-run). Embedders choose their own allocator; nothing in the engine calls this.
// With PLAYPEN_MIMALLOC the programs link mimalloc, which is then malloc for the whole process.
#pragma once

#ifndef PLAYPEN_MIMALLOC
#include <malloc.h>
#endif

#ifdef PLAYPEN_MIMALLOC
// mimalloc keeps a free list per page of one block size and frees without merging neighbours,
// so a collector step that frees many small blocks costs a few instructions per block and never
// pauses to consolidate: its defaults keep the longest step of bench/gc_steps.lua near 0.05 ms,
// so nothing is tuned.
inline void tuneAllocatorForCollector() {}
#else
// The collector frees many small blocks in every step. With glibc's fast bins, freeing a block
// that merges into a large free area makes the allocator consolidate every fast bin at once, a
// pause of 10-30 ms inside one collector step (seen in bench/gc_steps.lua). Without fast bins
// the longest step stays below 0.3 ms, and allocation-heavy scripts run a little faster too.
inline void tuneAllocatorForCollector() {
#ifdef M_MXFAST
    mallopt(M_MXFAST, 0);
#endif
}
#endif
