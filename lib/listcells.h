// lib/listcells.h: list operations of the table library done on the table's cells rather than
// through the interface (runtime/listcells.cpp): the append of table.insert and the string
// pieces of table.concat. Each reads and writes what the interface calls would, raw.
#pragma once

#include <cstddef>

#include "engine/playpen.h"

// t[#t + 1] = v for the table at stack index 1 and the value on top, which is popped.
void listAppend(lua_State *L);

// The summed length of t[first..last] (the table at index 1) with sep_len bytes between
// elements, when every element is a string; false when one is not (nothing else happens).
bool listStringsLength(lua_State *L, size_t sep_len, long long first, long long last, size_t *total);

// Copies the string elements t[first..last] with the separator between them into out, which has
// room for total bytes; false when an element is no longer a string or the bytes no longer add
// up to exactly total.
bool listCopyStrings(lua_State *L, char *out, size_t total, const char *sep, size_t sep_len, long long first,
                     long long last);
