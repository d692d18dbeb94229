// lib/bit.h: the opener of the built-in `bit` module (lib/bit.cpp), which the package library's
// preload searcher offers for require "bit" when package.preload has no loader of that name.
#pragma once

#include "engine/playpen.h"

// Pushes a new table with the bit functions; registers no global.
int luaopen_bit(lua_State *L);
