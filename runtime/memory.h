// runtime/memory.h: the counted memory layer. Every block of an interpreter goes through
// memReallocate, memAlloc or memFree with its exact old size, so total_bytes always tells what
// is allocated.
// Also the growable ByteBuffer used as scratch by the lexer, the chunk loader and concatenation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/object.h"

// The largest allocation size the interpreter asks for (a 32-bit limit kept on every build, so
// that scripts see the same "block too big" boundaries everywhere).
constexpr size_t kMaxAllocSize = 4294967293u;

// Calls the state's allocator; raises LUA_ERRMEM ("not enough memory") when it fails and
// nsize > 0. total_bytes changes only on success.
void *memReallocate(lua_State *L, void *block, size_t osize, size_t nsize);
[[noreturn]] void memTooBig(lua_State *L);  // raises "memory allocation error: block too big"

[[noreturn]] void memNoMemory(lua_State *L);  // raises LUA_ERRMEM ("not enough memory")
// memAlloc and memFree, the short paths of memReallocate for a new block and for freeing one,
// and linkObject are inline in engine/state.h, which knows the shared state they count in.

// memAlloc of n zero bytes, for a big vector that is replaced whole when it is resized (the
// string table's buckets). With the built-in allocator one of 2 MB or more is fresh pages of its
// own: they need no clearing and go back to the system as soon as they are freed, where malloc
// would keep the replaced vector resident for a while (a higher peak in bench/strings). Smaller
// ones come from malloc, whose reuse of freed blocks costs no page faults.
void *memAllocZeroed(lua_State *L, size_t n);

// True when n elements of size elem may be allocated (n + 1 <= kMaxAllocSize / elem).
inline bool memCountFits(size_t n, size_t elem) { return n + 1 <= kMaxAllocSize / elem; }

template <typename T>
T *memNewVector(lua_State *L, size_t n) {
    if (!memCountFits(n, sizeof(T))) memTooBig(L);
    return static_cast<T *>(memReallocate(L, nullptr, 0, n * sizeof(T)));
}
// Resizes a vector of T from old_n to new_n elements (the overflow test applies).
template <typename T>
T *memResizeVector(lua_State *L, T *block, size_t old_n, size_t new_n) {
    if (!memCountFits(new_n, sizeof(T))) memTooBig(L);
    return static_cast<T *>(memReallocate(L, block, old_n * sizeof(T), new_n * sizeof(T)));
}

// Grows a vector for the compiler and the call machinery: doubles (at least 4), jumps to limit
// at limit / 2 or more, raises `limit_message` as a run-time error at the limit. *size is
// updated only after the reallocation succeeded.
void *memGrowVectorRaw(lua_State *L, void *block, int *size, size_t elem, int limit, const char *limit_message);
template <typename T>
T *memGrowVector(lua_State *L, T *block, int *size, int limit, const char *limit_message) {
    return static_cast<T *>(memGrowVectorRaw(L, block, size, sizeof(T), limit, limit_message));
}

// A growable byte array whose storage comes from the state's allocator.
struct ByteBuffer {
    char *data;       // storage, null when capacity is 0
    size_t length;    // bytes in use
    size_t capacity;  // bytes allocated
};

inline void bufferInit(ByteBuffer *b) { b->data = nullptr; b->length = 0; b->capacity = 0; }
inline void bufferReset(ByteBuffer *b) { b->length = 0; }
// Reallocates to exactly size bytes.
void bufferResize(lua_State *L, ByteBuffer *b, size_t size);
// Returns data with room for at least n bytes (capacity max(n, 32) when it must grow).
char *bufferOpenSpace(lua_State *L, ByteBuffer *b, size_t n);
inline void bufferFree(lua_State *L, ByteBuffer *b) { bufferResize(L, b, 0); }
