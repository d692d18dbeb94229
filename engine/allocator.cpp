// engine/allocator.cpp: standardAllocate, the allocator of the states luaL_newstate makes.
// Small blocks come from malloc; big ones are pages of their own, so that resizing them remaps
// pages instead of copying and freeing them gives the memory back to the system at once.
#include "engine/allocator.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Blocks of kMappedBlockMin bytes or more are mapped pages. The engine tells the old size of
// every block, so the size alone says where a block came from. mimalloc gives blocks of that
// size pages of their own too, but keeps them for reuse when they are freed, and growing a big
// array through it copies into a new block while the old one stays resident: the peak of a
// script that fills big tables was a third higher than with mapped blocks, which mremap grows
// without copying and munmap returns at once. Below that size mimalloc's shared pages of one
// block size are both faster and smaller (a threshold of 256 KB raised the peak of bench/loops).
bool isMapped(size_t size) { return size >= kMappedBlockMin; }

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

void *mapBlock(size_t size) {
    void *block = mmap(nullptr, pageRounded(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    markBlockEnd(block, size);
    return block;
}

void unmapBlock(void *block, size_t size) {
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
    markBlockEnd(moved, nsize);
    return moved;
}

void *newBlock(size_t size) { return isMapped(size) ? mapBlock(size) : malloc(size); }

void freeBlock(void *block, size_t size) {
    if (isMapped(size))
        unmapBlock(block, size);
    else
        free(block);
}

// A block that crosses the threshold is copied into a new block of the other kind.
void *moveBlock(void *block, size_t osize, size_t nsize) {
    void *moved = newBlock(nsize);
    if (moved == nullptr) return nullptr;
    memcpy(moved, block, std::min(osize, nsize));
    freeBlock(block, osize);
    return moved;
}

// Every request in which the old or the new size is big; kept out of line so that the path
// of the small blocks stays a jump to malloc, realloc or free.
[[gnu::noinline]] void *resizeBigBlock(void *block, size_t osize, size_t nsize) {
    if (nsize == 0) {
        unmapBlock(block, osize);
        return nullptr;
    }
    if (block == nullptr) return mapBlock(nsize);
    if (isMapped(osize) != isMapped(nsize)) return moveBlock(block, osize, nsize);
    return remapBlock(block, osize, nsize);
}

}  // namespace

void *standardAllocate(void *, void *block, size_t osize, size_t nsize) {
    if (isSmallRequest(osize, nsize)) return resizeSmallBlock(block, nsize);
    return resizeBigBlock(block, osize, nsize);
}
