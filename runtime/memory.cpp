// runtime/memory.cpp: the counted memory layer: the reallocation function every block goes
// through (with shortcuts for new and freed blocks), the vector growth rule with its limits, the
// linking of new objects into all_objects and the ByteBuffer. Freeing objects and pacing by the
// byte count belong to the collector.
#include "runtime/memory.h"

#include <cstring>

#include "engine/allocator.h"
#include "engine/call.h"
#include "engine/state.h"
#include "runtime/debug.h"

namespace {

// Most requests of a state made by luaL_newstate are small ones, done here without the call
// through the allocator pointer; everything else goes to the state's allocator.
void *callAllocator(SharedState *g, void *block, size_t osize, size_t nsize) {
    if (g->alloc == standardAllocate && isSmallRequest(osize, nsize)) return resizeSmallBlock(block, nsize);
    return g->alloc(g->alloc_ud, block, osize, nsize);
}

}  // namespace

void *memReallocate(lua_State *L, void *block, size_t osize, size_t nsize) {
    SharedState *g = L->shared;
    void *result = callAllocator(g, block, osize, nsize);
    // The allocator has left the old block untouched when it failed, so nothing changes.
    if (result == nullptr && nsize > 0) memNoMemory(L);
    g->total_bytes = g->total_bytes - osize + nsize;
    return nsize > 0 ? result : nullptr;
}

void memNoMemory(lua_State *L) {
    throwError(L, LUA_ERRMEM);
}

void *memAllocZeroed(lua_State *L, size_t n) {
    constexpr size_t kFreshPagesMin = 2 * 1024 * 1024;
    SharedState *g = L->shared;
    if (g->alloc != standardAllocate || n < kFreshPagesMin) {
        void *block = memAlloc(L, n);
        if (n > 0) std::memset(block, 0, n);
        return block;
    }
    void *block = mapZeroedBlock(n);
    if (block == nullptr) throwError(L, LUA_ERRMEM);
    g->total_bytes += n;
    return block;
}

void memTooBig(lua_State *L) {
    runError(L, "memory allocation error: block too big");
}

void *memGrowVectorRaw(lua_State *L, void *block, int *size, size_t elem, int limit, const char *limit_message) {
    int new_size;
    if (*size >= limit / 2) {
        if (*size >= limit) runError(L, "%s", limit_message);
        new_size = limit;
    } else {
        new_size = *size * 2;
        if (new_size < 4) new_size = 4;
        if (new_size > limit) new_size = limit;  // only limits below 8 can get here
    }
    size_t count = static_cast<size_t>(new_size);
    if (!memCountFits(count, elem)) memTooBig(L);
    void *result = memReallocate(L, block, static_cast<size_t>(*size) * elem, count * elem);
    *size = new_size;  // only after the reallocation succeeded
    return result;
}

// A new block and a copy instead of a reallocation: the storage of a buffer then always comes
// fresh from the allocator, which reuses freed blocks, whereas a reallocation that grows past
// 128 KB gets fresh pages, and the collector halves the concatenation buffer after each cycle
// (a loop concatenating 200 KB strings took 50 times as many page faults).
void bufferResize(lua_State *L, ByteBuffer *b, size_t size) {
    if (!memCountFits(size, 1)) memTooBig(L);
    char *data = static_cast<char *>(memAlloc(L, size));
    if (b->capacity > 0 && size > 0) std::memcpy(data, b->data, b->capacity < size ? b->capacity : size);
    memFree(L, b->data, b->capacity);
    b->data = data;
    b->capacity = size;
    if (b->length > size) b->length = size;
}

char *bufferOpenSpace(lua_State *L, ByteBuffer *b, size_t n) {
    if (n > b->capacity) {
        if (n < 32) n = 32;
        bufferResize(L, b, n);
    }
    return b->data;
}
