// engine/allocator.h: standardAllocate, the allocator of luaL_newstate's states, and the
// process-wide set-up of malloc behind the programs of the project (playpen, playpen-run).
// With PLAYPEN_MIMALLOC the programs link mimalloc, which is then malloc for the whole process.
#pragma once

#include <cstddef>
#include <cstdlib>

#ifndef PLAYPEN_MIMALLOC
#include <malloc.h>
#endif

// A lua_Alloc over malloc that gives blocks growing to a big size pages of their own; osize
// must be the block's size, as the engine always passes it.
void *standardAllocate(void *ud, void *block, size_t osize, size_t nsize);

// Blocks that grow to at least this many bytes become pages of their own (a power of two, so
// that one test of osize | nsize tells whether either size is big).
constexpr size_t kMappedBlockMin = 128 * 1024;

inline bool isSmallRequest(size_t osize, size_t nsize) { return (osize | nsize) < kMappedBlockMin; }

// A new block of size >= kMappedBlockMin as mapped pages of its own, which come zeroed from the
// system and go back to it as soon as the block is freed. It is a mapped block of
// standardAllocate, which frees, grows and shrinks it like any other. Null when there is no
// memory.
void *mapZeroedBlock(size_t size);

// What standardAllocate does when isSmallRequest holds; inline so that the engine's counted
// layer can take this path without calling through the state's allocator pointer.
inline void *resizeSmallBlock(void *block, size_t nsize) {
    if (nsize == 0) {
        free(block);
        return nullptr;
    }
    // realloc of a null block is malloc; calling malloc directly skips realloc's extra checks
    // on the path every new object takes.
    if (block == nullptr) return malloc(nsize);
    return realloc(block, nsize);
}

// Called by the programs before their first state; embedders keep their own set-up.
#ifdef PLAYPEN_MIMALLOC
// mimalloc keeps a free list per page of one block size and frees without merging neighbours,
// so a collector step that frees many small blocks costs a few instructions per block and never
// pauses to consolidate (the longest step of bench/gc_steps.lua stays near 0.15 ms). Its
// defaults are kept: returning emptied pages to the system at once instead of after 25 ms would
// lower the peak resident size of small programs by a few MB, but the collector empties and
// refills pages all the time, and an allocation-heavy run then takes twenty times as many page
// faults and a third longer (bench/tree).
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
