// lib/traversal.h: the iterator functions of next/pairs and ipairs. They are implemented in the
// engine (engine/traversal.cpp) so that the interpreter loop can recognise them and take the
// step of a generic for over them without a call (runtime/vm.cpp).
#pragma once

#include "engine/playpen.h"

// next(t [, key]): the pair after key, or nil at the end.
int traversalNext(lua_State *L);
// The step function ipairs returns: (t, i) gives i + 1 and t[i + 1] (raw), or nothing at a nil.
int traversalIpairsStep(lua_State *L);
