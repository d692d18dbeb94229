// compiler/compiler.h: the entry points of the source compiler (lexer, parser, code
// generator) that the rest of the engine calls.
#pragma once

#include "compiler/stream.h"
#include "engine/state.h"

// Interns and fixes the 22 reserved words (state creation).
void lexerInitReservedWords(lua_State *L);
// Compiles source text into the main function's prototype; raises LUA_ERRSYNTAX on errors.
// buffer is scratch owned by the caller.
Prototype *compileSource(lua_State *L, ChunkStream *z, ByteBuffer *buffer, const char *name);
