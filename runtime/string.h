// runtime/string.h: interned strings (hash, lookup, creation, string-table resizing) and the
// creation of full userdata. Implemented in runtime/string.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/state.h"

// The sampled hash: at most 32 bytes of a string are read, from the end backwards.
uint32_t stringHash(const char *s, size_t len);
// The one StringObject for these bytes (an existing one is revived if the sweep has not freed it).
StringObject *stringIntern(lua_State *L, const char *s, size_t len);
StringObject *stringInternC(lua_State *L, const char *s);
// Rehashes the string table into n buckets (n a power of two); does nothing during the string sweep.
void stringTableResize(lua_State *L, int n);
inline void stringFix(StringObject *s) { s->header.marked |= 1 << kFixedBit; }
inline size_t stringAllocSize(size_t len) { return sizeof(StringObject) + len + 1; }

// A full userdata of size payload bytes, linked directly after the main thread in all_objects.
UserdataObject *userdataNew(lua_State *L, size_t size, TableObject *env);
inline size_t userdataAllocSize(size_t len) { return sizeof(UserdataObject) + len; }
