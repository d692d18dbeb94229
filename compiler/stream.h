// compiler/stream.h: ChunkStream, the pull stream over a lua_Reader that the lexer and the
// precompiled-chunk reader consume. Implemented in compiler/stream.cpp.
#pragma once

#include <cstddef>

#include "engine/state.h"

constexpr int kEndOfStream = -1;

struct ChunkStream {
    size_t avail;          // bytes of the current block not yet consumed
    const char *pos;       // next byte to hand out
    lua_Reader reader;     // yields the next block
    void *reader_data;     // passed back to reader
    lua_State *state;      // passed to reader
};

void streamInit(lua_State *L, ChunkStream *z, lua_Reader reader, void *data);
int streamFill(ChunkStream *z);  // pulls a block: its first byte, or kEndOfStream
inline int streamGetByte(ChunkStream *z) {
    if (z->avail > 0) {
        z->avail--;
        return static_cast<unsigned char>(*z->pos++);
    }
    return streamFill(z);
}
int streamPeekByte(ChunkStream *z);
// Copies exactly n bytes; returns 0, or the number of bytes still missing at end of input.
size_t streamRead(ChunkStream *z, void *dest, size_t n);
