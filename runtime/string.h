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
// The bit that a hash sets in its bucket's filter byte: three bits of the mixed hash, so that
// strings sharing a bucket (equal low bits) still spread over the eight classes.
inline uint8_t stringFilterBit(uint32_t h) { return static_cast<uint8_t>(1u << ((h * 0x9e3779b1u) >> 29)); }
// The one StringObject for these bytes (an existing one is revived if the sweep has not freed it).
StringObject *stringIntern(lua_State *L, const char *s, size_t len);
StringObject *stringInternC(lua_State *L, const char *s);
// Rehashes the string table into n buckets (n a power of two); does nothing during the string sweep.
void stringTableResize(lua_State *L, int n);
// Frees the bucket vector (state close).
void stringTableFree(lua_State *L);
inline void stringFix(StringObject *s) { s->header.marked |= 1 << kFixedBit; }
inline size_t stringAllocSize(size_t len) { return sizeof(StringObject) + len + 1; }

// A full userdata of size payload bytes, linked directly after the main thread in all_objects.
UserdataObject *userdataNew(lua_State *L, size_t size, TableObject *env);
inline size_t userdataAllocSize(size_t len) { return sizeof(UserdataObject) + len; }
