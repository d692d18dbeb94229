// lib/listsort.h: the quicksort behind table.sort, implemented in the engine (engine/sort.cpp)
// because it works on the table's cells and the stack directly: a sort makes millions of
// element accesses and comparisons, each of which would otherwise be an interface call.
#pragma once

#include "engine/playpen.h"

// Sorts t[1..n] in place: the table at stack index 1, the comparison function or nil at index 2
// and nothing above them, with 40 free slots ensured.
void sortList(lua_State *L, int n);
