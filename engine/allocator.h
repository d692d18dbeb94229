// engine/allocator.h: process-wide set-up of the allocator behind the programs of the project
// (playpen, playpen-run). Embedders choose their own allocator; nothing in the engine calls this.
// With PLAYPEN_MIMALLOC the programs link mimalloc, which is then malloc for the whole process.
#pragma once

#ifdef PLAYPEN_MIMALLOC
#include <mimalloc.h>
#else
#include <malloc.h>
#endif

#ifdef PLAYPEN_MIMALLOC
// mimalloc keeps a free list per page of one block size and frees without merging neighbours,
// so a collector step that frees many small blocks costs a few instructions per block and never
// pauses to consolidate (the longest step of bench/gc_steps.lua stays near 0.15 ms). Pages that
// a sweep emptied go back to the system at once instead of after mimalloc's default delay of
// 25 ms: the collector frees in bursts, and with the delay the peak resident size of programs
// that build and drop structures grew by up to a quarter over the C library's.
inline void tuneAllocatorForCollector() {
    mi_option_set(mi_option_decommit_delay, 0);
}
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
