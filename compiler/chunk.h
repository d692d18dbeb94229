// compiler/chunk.h: the precompiled chunk format: writer and reader. Implemented in compiler/chunk.cpp.
#pragma once

#include "compiler/stream.h"
#include "engine/state.h"

// Reads a precompiled chunk (first byte 27) and verifies every function; raises LUA_ERRSYNTAX
// with "%s: %s in precompiled chunk".
Prototype *chunkLoad(lua_State *L, ChunkStream *z, ByteBuffer *buffer, const char *name);
// Writes p as a precompiled chunk; returns the first non-zero writer result, or 0.
int chunkDump(lua_State *L, const Prototype *p, lua_Writer writer, void *data, bool strip);
