// runtime/string.h: interned strings (hash, lookup, creation, string-table resizing) and the
// creation of full userdata. Implemented in runtime/string.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/state.h"

// The string hash. Strings up to 31 bytes use the classic shift-and-add hash over every byte,
// from the end backwards (so tables with short keys keep their traversal order); longer ones a
// multiply-and-fold hash over every byte, so keys that differ anywhere spread over the buckets.
uint32_t stringHash(const char *s, size_t len);

// A bucket of the string table is one 64-bit word: the address of its chain's first string in
// the low 48 bits and a 16-bit filter in the top 16, one bit per hash class present in the chain
// (perhaps a few more, of strings freed since). One read of the word settles most lookups of a
// new string and gives the head for its insertion. This relies on user-space addresses fitting
// in 48 bits, as they do on x86-64 and AArch64 Linux; stringIntern refuses a string allocated
// anywhere else (a memory error) instead of corrupting the table.
constexpr int kBucketFilterShift = 48;
constexpr uint64_t kBucketHeadMask = (uint64_t{1} << kBucketFilterShift) - 1;
static_assert(sizeof(void *) <= sizeof(uint64_t), "a string address fits in a bucket word");

inline bool fitsInBucket(const StringObject *s) {
    return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)) & ~kBucketHeadMask) == 0;
}
inline StringObject *bucketHead(uint64_t bucket) {
    return reinterpret_cast<StringObject *>(static_cast<uintptr_t>(bucket & kBucketHeadMask));
}
// The bucket with its filter kept and s (which fits) as its first string.
inline uint64_t bucketWithHead(uint64_t bucket, const StringObject *s) {
    return (bucket & ~kBucketHeadMask) | static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s));
}
// The filter bit of a hash: four bits of the mixed hash, so that strings sharing a bucket (equal
// low bits) still spread over the sixteen classes.
inline uint64_t stringFilterBit(uint32_t h) {
    return uint64_t{1} << (kBucketFilterShift + ((h * 0x9e3779b1u) >> 28));
}
// Walks over the buckets in index order (the sweep, the rehash) ask ahead for the strings of
// buckets further on, whose headers lie anywhere in memory. Whether a bucket is empty cannot be
// predicted, so these helpers have no branch: an empty bucket asks for `none` instead, a header
// with no successor that the walk keeps in the cache (mispredicted branches here cost more than
// the misses the prefetches save). The empty asm hides which header was chosen, so that the
// compiler cannot branch around a read of the `none` it knows.
inline const ObjectHeader *headerOrNone(const void *o, const ObjectHeader *none) {
    const ObjectHeader *target = o != nullptr ? static_cast<const ObjectHeader *>(o) : none;
    __asm__("" : "+r"(target));
    return target;
}
// The first string of the bucket.
inline void prefetchBucketHead(uint64_t bucket, const ObjectHeader *none) {
    __builtin_prefetch(headerOrNone(bucketHead(bucket), none), 1);
}
// The second string of the bucket; the first one should be in the cache by now.
inline void prefetchBucketSecond(uint64_t bucket, const ObjectHeader *none) {
    __builtin_prefetch(headerOrNone(headerOrNone(bucketHead(bucket), none)->next, none), 1);
}

// The one interned StringObject for these bytes (an existing one is revived if the sweep has not
// freed it).
StringObject *stringIntern(lua_State *L, const char *s, size_t len);
StringObject *stringInternC(lua_State *L, const char *s);
// A string made while the program runs (a concatenation, a string pushed through the interface):
// interned, or a new loose one (runtime/object.h) at the head of all_objects, whichever the
// strings made recently show to be cheaper.
StringObject *stringMake(lua_State *L, const char *s, size_t len);
// Results of at least this many bytes are written straight into a new loose string
// (stringNewUnfilled) by concatenation and table.concat: their bytes are copied once, and a string
// that long is seldom made again while an equal one lives, which is what interning would save.
constexpr size_t kDirectStringBytes = 1024;
// A new loose string of len bytes whose text the caller writes before anything else can run (no
// allocation, no call in between); the trailing NUL is in place.
StringObject *stringNewUnfilled(lua_State *L, size_t len);
// The interned string with the bytes of the loose string s: s itself when it can join the table
// (the object made last), the one the table holds, or else a new interned copy.
StringObject *stringInternLoose(lua_State *L, StringObject *s);
inline StringObject *stringInterned(lua_State *L, StringObject *s) {
    return isLooseString(s) ? stringInternLoose(L, s) : s;
}
// The interned string with the bytes of s (s itself when interned) if there is one, else null.
StringObject *stringFindInterned(lua_State *L, StringObject *s);
// The hash of s, computed now if s is a loose string whose hash nothing has asked for yet.
inline uint32_t stringKnownHash(StringObject *s) {
    if (s->header.type_byte == kHashPending) [[unlikely]] {
        s->header.type_word = stringHash(stringText(s), s->len);
        s->header.type_byte = 0;
    }
    return stringHashOf(s);
}
// Rehashes the string table into n buckets (n a power of two); does nothing during the string sweep.
void stringTableResize(lua_State *L, int n);
// Frees the bucket vector (state close).
void stringTableFree(lua_State *L);
inline void stringFix(StringObject *s) { s->header.marked |= 1 << kFixedBit; }
inline size_t stringAllocSize(size_t len) { return sizeof(StringObject) + len + 1; }

// A full userdata of size payload bytes, linked directly after the main thread in all_objects.
UserdataObject *userdataNew(lua_State *L, size_t size, TableObject *env);
inline size_t userdataAllocSize(size_t len) { return sizeof(UserdataObject) + len; }
