// lib/listcells.h: list operations of the table library done on the table's cells rather than
// through the interface (runtime/listcells.cpp): the append of table.insert, the shifts of
// table.insert and table.remove, and the string pieces of table.concat. Each reads and writes
// what the interface calls would, raw.
#pragma once

#include <cstddef>

#include "engine/playpen.h"

// t[#t + 1] = v for the table at stack index 1 and the value on top, which is popped.
void listAppend(lua_State *L);

// The raw writes t[to + i] = t[from + i] for i in 0..count - 1, made in the order in which no
// element is overwritten before it is read (the table at index 1), as one move when both ranges
// lie in the array part; false, with nothing written, when they do not.
bool listMoveInArray(lua_State *L, long long from, long long to, long long count);

// The summed length of t[first..last] (the table at index 1) with sep_len bytes between
// elements, when every element is a string; false when one is not (nothing else happens).
bool listStringsLength(lua_State *L, size_t sep_len, long long first, long long last, size_t *total);

// Copies the string elements t[first..last] with the separator between them into out, which has
// room for total bytes; false when an element is no longer a string or the bytes no longer add
// up to exactly total.
bool listCopyStrings(lua_State *L, char *out, size_t total, const char *sep, size_t sep_len, long long first,
                     long long last);

// Whether a concatenation of strings of total bytes is long enough to be written straight into
// its string (listPushJoinedStrings) instead of going through a block of its own.
bool listJoinsInPlace(size_t total);
// Pushes the string elements t[first..last] joined with the separator, total bytes (as
// listStringsLength measured), copied straight into the new string's text; false, with nothing
// pushed, when the elements no longer add up to exactly total.
bool listPushJoinedStrings(lua_State *L, size_t total, const char *sep, size_t sep_len, long long first,
                           long long last);
