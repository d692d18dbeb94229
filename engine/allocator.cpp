// engine/allocator.cpp: standardAllocate, the allocator of the states luaL_newstate makes.
// Blocks come from malloc, except those that grow to a big size: they become pages of their
// own, so that growing further remaps pages instead of copying and freeing gives them back.
#include "engine/allocator.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A block that grows to kMappedBlockMin bytes or more becomes mapped pages. mimalloc, like most
// small-object allocators, grows a big block by copying it into a new one while the old one
// stays resident for reuse: the peak of a script that fills big tables was a third higher than
// with mapped blocks, which mremap grows without copying and munmap returns at once. Blocks
// made at their final size stay with malloc, which reuses freed big blocks: mapping those too
// made a loop of 200 KB temporary strings ten times slower (the kernel zeroes fresh pages for
// every one). Below the threshold mimalloc's shared pages are faster and smaller (a threshold
// of 256 KB raised the peak of bench/loops).
bool isBig(size_t size) { return size >= kMappedBlockMin; }

size_t pageRounded(size_t size) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) & ~(page - 1);
}

// In the address-checked build the rest of a mapped block's last page is marked unusable, so
// that accesses past the block are reported as they are for malloc's blocks.
void markBlockEnd(void *block, size_t size) {
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(block) + size, pageRounded(size) - size);
}
void clearBlockMarks(void *block, size_t size) { ASAN_UNPOISON_MEMORY_REGION(block, pageRounded(size)); }

// The mapped blocks now live, sorted by address, so that a big block's origin can be told; the
// audio thread allocates too, hence the lock. Never destroyed: a thread may allocate at exit.
struct MappedBlocks {
    std::mutex lock;
    std::vector<void *> live;
};
MappedBlocks &mappedBlocks() {
    static MappedBlocks *blocks = new MappedBlocks;
    return *blocks;
}

bool isMappedBlock(void *block) {
    MappedBlocks &m = mappedBlocks();
    std::lock_guard<std::mutex> hold(m.lock);
    return std::binary_search(m.live.begin(), m.live.end(), block);
}

// Replaces old_block by new_block in the list (either may be null); adding needs room that
// reserveMappedBlock made, so this never allocates.
void updateMappedBlocks(void *old_block, void *new_block) {
    MappedBlocks &m = mappedBlocks();
    std::lock_guard<std::mutex> hold(m.lock);
    if (old_block != nullptr) m.live.erase(std::lower_bound(m.live.begin(), m.live.end(), old_block));
    if (new_block != nullptr) m.live.insert(std::lower_bound(m.live.begin(), m.live.end(), new_block), new_block);
}

// Makes room for one more entry before a block is mapped; false when there is no memory.
bool reserveMappedBlock() {
    MappedBlocks &m = mappedBlocks();
    std::lock_guard<std::mutex> hold(m.lock);
    try {
        m.live.reserve(m.live.size() + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void unmapBlock(void *block, size_t size) {
    updateMappedBlocks(block, nullptr);
    clearBlockMarks(block, size);
    munmap(block, pageRounded(size));
}

// Grows or shrinks a mapped block; the kernel moves the pages when they cannot grow in place.
void *remapBlock(void *block, size_t osize, size_t nsize) {
    clearBlockMarks(block, osize);
    if (pageRounded(osize) == pageRounded(nsize)) {
        markBlockEnd(block, nsize);
        return block;
    }
    void *moved = mremap(block, pageRounded(osize), pageRounded(nsize), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        markBlockEnd(block, osize);
        return nullptr;
    }
    if (moved != block) updateMappedBlocks(block, moved);
    markBlockEnd(moved, nsize);
    return moved;
}

// A block from malloc grows to a big size: it is copied into mapped pages.
void *mapGrowingBlock(void *block, size_t osize, size_t nsize) {
    void *mapped = mapZeroedBlock(nsize);
    if (mapped == nullptr) return nullptr;
    memcpy(mapped, block, osize);
    free(block);
    return mapped;
}

// A mapped block shrinks below the threshold: it is copied back into a block from malloc.
void *unmapShrinkingBlock(void *block, size_t osize, size_t nsize) {
    void *moved = malloc(nsize);
    if (moved == nullptr) return nullptr;
    memcpy(moved, block, nsize);
    unmapBlock(block, osize);
    return moved;
}

// Every request in which the old or the new size is big; kept out of line so that the path
// of the small blocks stays a jump to malloc, realloc or free.
[[gnu::noinline]] void *resizeBigBlock(void *block, size_t osize, size_t nsize) {
    if (block == nullptr) return malloc(nsize);
    if (!isBig(osize) || !isMappedBlock(block)) {
        if (isBig(nsize) && nsize > osize) return mapGrowingBlock(block, osize, nsize);
        return resizeSmallBlock(block, nsize);
    }
    if (nsize == 0) {
        unmapBlock(block, osize);
        return nullptr;
    }
    if (!isBig(nsize)) return unmapShrinkingBlock(block, osize, nsize);
    return remapBlock(block, osize, nsize);
}

}  // namespace

void *mapZeroedBlock(size_t size) {
    if (!reserveMappedBlock()) return nullptr;
    void *block = mmap(nullptr, pageRounded(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    updateMappedBlocks(nullptr, block);
    markBlockEnd(block, size);
    return block;
}

void *standardAllocate(void *, void *block, size_t osize, size_t nsize) {
    if (isSmallRequest(osize, nsize)) return resizeSmallBlock(block, nsize);
    return resizeBigBlock(block, osize, nsize);
}
