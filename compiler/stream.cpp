// compiler/stream.cpp: ChunkStream, the byte pull stream over an embedder's lua_Reader that the
// lexer and the precompiled-chunk reader share. The stream owns nothing: it points into the
// reader's most recent block, which stays valid until the reader is called again.
#include "compiler/stream.h"

#include <cstring>

void streamInit(lua_State *L, ChunkStream *z, lua_Reader reader, void *data) {
    z->avail = 0;
    z->pos = nullptr;
    z->reader = reader;
    z->reader_data = data;
    z->state = L;
}

int streamFill(ChunkStream *z) {
    size_t size = 0;
    const char *block = z->reader(z->state, z->reader_data, &size);
    // A null block or an empty one ends the input; the stream stays as it was.
    if (block == nullptr || size == 0) return kEndOfStream;
    z->avail = size - 1;
    z->pos = block + 1;
    return static_cast<unsigned char>(block[0]);
}

int streamPeekByte(ChunkStream *z) {
    if (z->avail == 0) {
        const int c = streamFill(z);
        if (c == kEndOfStream) return kEndOfStream;
        // Give the byte back: it is still in the block just pulled.
        z->avail++;
        z->pos--;
    }
    return static_cast<unsigned char>(*z->pos);
}

size_t streamRead(ChunkStream *z, void *dest, size_t n) {
    char *out = static_cast<char *>(dest);
    while (n > 0) {
        if (streamPeekByte(z) == kEndOfStream) return n;
        const size_t m = n <= z->avail ? n : z->avail;
        std::memcpy(out, z->pos, m);
        z->avail -= m;
        z->pos += m;
        out += m;
        n -= m;
    }
    return 0;
}
