// compiler/chunk.cpp: the precompiled chunk format: the writer (lua_dump, string.dump) and the
// reader (lua_load of a chunk starting with ESC). Writer and reader are mirrored pairs, field by
// field; every read is bounds-checked and every rebuilt function goes through the verifier.
// Multi-byte fields are in the machine's byte order, ints and sizes 4 bytes on every build.
#include "compiler/chunk.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/call.h"
#include "engine/playpen.h"
#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/function.h"
#include "runtime/memory.h"
#include "runtime/string.h"

namespace {

constexpr int kHeaderSize = 12;
constexpr unsigned char kSignature[] = {0x1B, 'L', 'u', 'a'};
constexpr unsigned char kVersion = 0x51;
constexpr unsigned char kFormat = 0;
constexpr unsigned char kLittleEndian = 1;
constexpr unsigned char kIntSize = 4;          // every int field
constexpr unsigned char kSizeSize = 4;         // string sizes
constexpr unsigned char kInstructionSize = 4;
constexpr unsigned char kNumberSize = 8;       // IEEE 754 double
constexpr unsigned char kNumbersIntegral = 0;
// The fewest bytes that encode one entry of the vectors whose entries vary in size: a function
// record (source size, two lines, four bytes, six counts), a local (name of at least one byte
// with its size, two pcs) and a name.
constexpr size_t kMinFunctionBytes = 4 + 2 * 4 + 4 + 6 * 4;
constexpr size_t kMinNameBytes = 4 + 1;
constexpr size_t kMinLocalBytes = kMinNameBytes + 2 * 4;
static_assert(sizeof(Instruction) == kInstructionSize, "instructions are 4 bytes");
static_assert(sizeof(lua_Number) == kNumberSize, "numbers are doubles");
static_assert(sizeof(int32_t) == kIntSize, "ints are 4 bytes");
static_assert(std::endian::native == std::endian::little, "the header declares little-endian fields");

// Constant tags as stored: the value type tags of nil, boolean, number and string.
constexpr unsigned char kConstantNil = LUA_TNIL;
constexpr unsigned char kConstantBoolean = LUA_TBOOLEAN;
constexpr unsigned char kConstantNumber = LUA_TNUMBER;
constexpr unsigned char kConstantString = LUA_TSTRING;

void buildHeader(unsigned char *h) {
    memcpy(h, kSignature, sizeof kSignature);
    h[4] = kVersion;
    h[5] = kFormat;
    h[6] = kLittleEndian;
    h[7] = kIntSize;
    h[8] = kSizeSize;
    h[9] = kInstructionSize;
    h[10] = kNumberSize;
    h[11] = kNumbersIntegral;
}

// ---- Writing ----

struct ChunkWriter {
    lua_State *L;
    lua_Writer writer;
    void *data;
    bool strip;
    int status;  // 0 while every write succeeded; then the first failure, and nothing more is written
};

void writeBlock(ChunkWriter *w, const void *p, size_t size) {
    if (w->status == 0)
        w->status = w->writer(w->L, p, size, w->data);
}

void writeByte(ChunkWriter *w, unsigned char b) {
    writeBlock(w, &b, 1);
}

void writeInt(ChunkWriter *w, int x) {
    int32_t v = x;
    writeBlock(w, &v, sizeof v);
}

void writeNumber(ChunkWriter *w, lua_Number x) {
    writeBlock(w, &x, sizeof x);
}

// A size of 0 marks an absent string; otherwise length + 1 bytes with the terminating zero.
void writeString(ChunkWriter *w, const StringObject *s) {
    if (s == nullptr) {
        uint32_t zero = 0;
        writeBlock(w, &zero, sizeof zero);
        return;
    }
    uint32_t size = s->len + 1;
    writeBlock(w, &size, sizeof size);
    writeBlock(w, stringText(s), size);
}

void writeFunction(ChunkWriter *w, const Prototype *p, const StringObject *enclosing_source);

void writeConstants(ChunkWriter *w, const Prototype *p) {
    writeInt(w, p->constants_size);
    for (int i = 0; i < p->constants_size; i++) {
        const Value *k = &p->constants[i];
        writeByte(w, static_cast<unsigned char>(k->tag));
        switch (k->tag) {
        case LUA_TBOOLEAN:
            writeByte(w, static_cast<unsigned char>(k->payload.b));
            break;
        case LUA_TNUMBER:
            writeNumber(w, k->payload.n);
            break;
        case LUA_TSTRING:
            writeString(w, asString(k));
            break;
        default:
            break;  // nil, and the tag alone for anything else
        }
    }
    writeInt(w, p->children_size);
    for (int i = 0; i < p->children_size; i++)
        writeFunction(w, p->children[i], p->source);
}

void writeDebug(ChunkWriter *w, const Prototype *p) {
    int lines = w->strip ? 0 : p->line_info_size;
    writeInt(w, lines);
    writeBlock(w, p->line_info, sizeof(int) * static_cast<size_t>(lines));
    int locals = w->strip ? 0 : p->local_vars_size;
    writeInt(w, locals);
    for (int i = 0; i < locals; i++) {
        writeString(w, p->local_vars[i].var_name);
        writeInt(w, p->local_vars[i].start_pc);
        writeInt(w, p->local_vars[i].end_pc);
    }
    int names = w->strip ? 0 : p->upvalue_names_size;
    writeInt(w, names);
    for (int i = 0; i < names; i++)
        writeString(w, p->upvalue_names[i]);
}

void writeFunction(ChunkWriter *w, const Prototype *p, const StringObject *enclosing_source) {
    // Interned strings are equal exactly when they are the same object.
    bool omit_source = p->source == enclosing_source || w->strip;
    writeString(w, omit_source ? nullptr : p->source);
    writeInt(w, p->linedefined);
    writeInt(w, p->lastlinedefined);
    writeByte(w, p->nups);
    writeByte(w, p->num_params);
    writeByte(w, p->vararg_flags);
    writeByte(w, p->max_stack);
    writeInt(w, p->code_size);
    writeBlock(w, p->code, sizeof(Instruction) * static_cast<size_t>(p->code_size));
    writeConstants(w, p);
    writeDebug(w, p);
}

// ---- Reading ----

struct ChunkLoader {
    lua_State *L;
    ChunkStream *z;
    ByteBuffer *buffer;  // holds the bytes of each string read
    const char *name;    // chunk name for messages
};

[[noreturn]] void loadError(ChunkLoader *S, const char *why) {
    lua_pushfstring(S->L, "%s: %s in precompiled chunk", S->name, why);
    throwError(S->L, LUA_ERRSYNTAX);
}

void readBlock(ChunkLoader *S, void *dest, size_t size) {
    if (streamRead(S->z, dest, size) != 0)
        loadError(S, "unexpected end");
}

unsigned char readByte(ChunkLoader *S) {
    int c = streamGetByte(S->z);
    if (c == kEndOfStream)
        loadError(S, "unexpected end");
    return static_cast<unsigned char>(c);
}

// Every int field of the format is a line, a count or a pc: never negative.
int readInt(ChunkLoader *S) {
    int32_t x;
    readBlock(S, &x, sizeof x);
    if (x < 0)
        loadError(S, "bad integer");
    return x;
}

// Room for the entries of a vector, or the bytes of a string, is made as the input backs them
// up, never all at once from a count: the input is a stream of unknown length, and a damaged
// count must end the load with "unexpected end" instead of a giant allocation. With `have`
// entries read, room grows to what the bytes already buffered can hold (each entry needs at
// least entry_bytes of them) or to twice `have`, whichever is more, so memory stays in
// proportion to the input actually read. A chunk loaded from one block gets its exact size.
constexpr size_t kFirstRoom = 16;

size_t nextRoom(const ChunkLoader *S, size_t have, size_t count, size_t entry_bytes) {
    const size_t backed = have + S->z->avail / entry_bytes;
    const size_t doubled = have < kFirstRoom ? kFirstRoom : 2 * have;
    const size_t room = backed > doubled ? backed : doubled;
    return room < count ? room : count;
}

// Reads the count of a vector of T. One whose vector could never be allocated raises
// "block too big" before any of its entries is read.
template <typename T>
int readCount(ChunkLoader *S) {
    int n = readInt(S);
    if (!memCountFits(static_cast<size_t>(n), sizeof(T))) memTooBig(S->L);
    return n;
}

// Reads count plain elements (instructions, line numbers) into *vec of *size entries.
template <typename T>
void readPlainVector(ChunkLoader *S, T **vec, int *size, int count) {
    while (*size < count) {
        const int have = *size;
        const int room = static_cast<int>(nextRoom(S, have, count, sizeof(T)));
        *vec = memResizeVector<T>(S->L, *vec, have, room);
        *size = room;  // the block's true size, which the collector frees it with
        readBlock(S, *vec + have, sizeof(T) * static_cast<size_t>(room - have));
    }
}

// Makes room for entry i, the next one to read, of a vector of count entries. New entries hold
// `blank` until they are read, so the collector sees a consistent object at every moment.
template <typename T>
void roomForEntry(ChunkLoader *S, T **vec, int *size, int i, int count, size_t entry_bytes, T blank) {
    if (i < *size) return;
    const int room = static_cast<int>(nextRoom(S, i, count, entry_bytes));
    *vec = memResizeVector<T>(S->L, *vec, *size, room);
    for (int j = *size; j < room; j++) (*vec)[j] = blank;
    *size = room;
}

lua_Number readNumber(ChunkLoader *S) {
    lua_Number x;
    readBlock(S, &x, sizeof x);
    return x;
}

// The interned string, or null when the chunk marks it absent. The caller stores it into a
// rooted object before anything else allocates.
StringObject *readString(ChunkLoader *S) {
    uint32_t size;
    readBlock(S, &size, sizeof size);
    if (size == 0)
        return nullptr;
    if (!memCountFits(size, 1)) memTooBig(S->L);
    for (size_t have = 0; have < size;) {
        const size_t room = nextRoom(S, have, size, 1);
        char *s = bufferOpenSpace(S->L, S->buffer, room);
        readBlock(S, s + have, room - have);
        have = room;
    }
    return stringIntern(S->L, S->buffer->data, size - 1);  // the last byte is the terminating zero
}

// A name of the debug information: absent names would leave the debug interface without text.
StringObject *readName(ChunkLoader *S) {
    StringObject *s = readString(S);
    if (s == nullptr)
        loadError(S, "bad code");
    return s;
}

Prototype *readFunction(ChunkLoader *S, StringObject *enclosing_source);

void readCode(ChunkLoader *S, Prototype *p) {
    readPlainVector(S, &p->code, &p->code_size, readCount<Instruction>(S));
}

void readConstants(ChunkLoader *S, Prototype *p) {
    lua_State *L = S->L;
    int n = readCount<Value>(S);
    Value nil;
    setNil(&nil);
    for (int i = 0; i < n; i++) {
        roomForEntry(S, &p->constants, &p->constants_size, i, n, 1, nil);  // a tag byte each
        Value *k = &p->constants[i];
        switch (readByte(S)) {
        case kConstantNil:
            break;
        case kConstantBoolean:
            setBoolean(k, readByte(S) != 0);
            break;
        case kConstantNumber:
            setNumber(k, readNumber(S));
            break;
        case kConstantString: {
            StringObject *s = readString(S);
            if (s == nullptr)
                loadError(S, "bad constant");  // the interpreter needs a string object here
            setString(k, s);
            barrierForward(L, &p->header, k);
            break;
        }
        default:
            loadError(S, "bad constant");
        }
    }
    n = readCount<Prototype *>(S);
    for (int i = 0; i < n; i++) {
        roomForEntry<Prototype *>(S, &p->children, &p->children_size, i, n, kMinFunctionBytes, nullptr);
        p->children[i] = readFunction(S, p->source);
        barrierForwardObject(L, &p->header, &p->children[i]->header);
    }
}

void readDebug(ChunkLoader *S, Prototype *p) {
    lua_State *L = S->L;
    readPlainVector(S, &p->line_info, &p->line_info_size, readCount<int>(S));
    int n = readCount<LocalVarInfo>(S);
    const LocalVarInfo no_local = {nullptr, 0, 0};
    for (int i = 0; i < n; i++) {
        roomForEntry(S, &p->local_vars, &p->local_vars_size, i, n, kMinLocalBytes, no_local);
        p->local_vars[i].var_name = readName(S);
        barrierForwardObject(L, &p->header, &p->local_vars[i].var_name->header);
        p->local_vars[i].start_pc = readInt(S);
        p->local_vars[i].end_pc = readInt(S);
    }
    n = readCount<StringObject *>(S);
    for (int i = 0; i < n; i++) {
        roomForEntry<StringObject *>(S, &p->upvalue_names, &p->upvalue_names_size, i, n, kMinNameBytes, nullptr);
        p->upvalue_names[i] = readName(S);
        barrierForwardObject(L, &p->header, &p->upvalue_names[i]->header);
    }
}

// Reads one function record; nested records are read recursively, each verified when complete
// (children before their parent). enclosing_source is null for the main function.
Prototype *readFunction(ChunkLoader *S, StringObject *enclosing_source) {
    lua_State *L = S->L;
    // The nesting counts as native calls, so a hostile chunk cannot exhaust the native stack.
    if (++L->native_depth > kMaxNativeDepth)
        loadError(S, "code too deep");
    checkStack(L, 1);
    Prototype *p = protoNew(L);
    setProto(L->top, p);  // visible to the collector while it is filled
    L->top++;
    p->source = readString(S);
    if (p->source == nullptr)
        p->source = enclosing_source ? enclosing_source : stringInternC(L, "=?");
    barrierForwardObject(L, &p->header, &p->source->header);
    p->linedefined = readInt(S);
    p->lastlinedefined = readInt(S);
    p->nups = readByte(S);
    p->num_params = readByte(S);
    p->vararg_flags = readByte(S);
    p->max_stack = readByte(S);
    readCode(S, p);
    readConstants(S, p);
    readDebug(S, p);
    if (!verifyFunction(p))
        loadError(S, "bad code");
    L->top--;
    L->native_depth--;
    return p;
}

void readHeader(ChunkLoader *S) {
    unsigned char expected[kHeaderSize];
    unsigned char actual[kHeaderSize];
    buildHeader(expected);
    readBlock(S, actual, kHeaderSize);
    if (memcmp(expected, actual, kHeaderSize) != 0)
        loadError(S, "bad header");
}

}  // namespace

Prototype *chunkLoad(lua_State *L, ChunkStream *z, ByteBuffer *buffer, const char *name) {
    ChunkLoader S;
    S.L = L;
    S.z = z;
    S.buffer = buffer;
    if (*name == '@' || *name == '=')
        S.name = name + 1;
    else if (*name == kSignature[0])
        S.name = "binary string";
    else
        S.name = name;
    readHeader(&S);
    return readFunction(&S, nullptr);
}

int chunkDump(lua_State *L, const Prototype *p, lua_Writer writer, void *data, bool strip) {
    ChunkWriter w;
    w.L = L;
    w.writer = writer;
    w.data = data;
    w.strip = strip;
    w.status = 0;
    unsigned char header[kHeaderSize];
    buildHeader(header);
    writeBlock(&w, header, kHeaderSize);
    writeFunction(&w, p, nullptr);
    return w.status;
}
