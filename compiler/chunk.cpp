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
    char *s = bufferOpenSpace(S->L, S->buffer, size);
    readBlock(S, s, size);
    return stringIntern(S->L, s, size - 1);  // the last byte is the terminating zero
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
    int n = readInt(S);
    p->code = memNewVector<Instruction>(S->L, static_cast<size_t>(n));
    p->code_size = n;
    readBlock(S, p->code, sizeof(Instruction) * static_cast<size_t>(n));
}

void readConstants(ChunkLoader *S, Prototype *p) {
    lua_State *L = S->L;
    int n = readInt(S);
    p->constants = memNewVector<Value>(L, static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        setNil(&p->constants[i]);  // consistent for the collector if a later read fails
    p->constants_size = n;
    for (int i = 0; i < n; i++) {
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
    n = readInt(S);
    p->children = memNewVector<Prototype *>(L, static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        p->children[i] = nullptr;
    p->children_size = n;
    for (int i = 0; i < n; i++) {
        p->children[i] = readFunction(S, p->source);
        barrierForwardObject(L, &p->header, &p->children[i]->header);
    }
}

void readDebug(ChunkLoader *S, Prototype *p) {
    lua_State *L = S->L;
    int n = readInt(S);
    p->line_info = memNewVector<int>(L, static_cast<size_t>(n));
    p->line_info_size = n;
    readBlock(S, p->line_info, sizeof(int) * static_cast<size_t>(n));
    n = readInt(S);
    p->local_vars = memNewVector<LocalVarInfo>(L, static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        p->local_vars[i].var_name = nullptr;
        p->local_vars[i].start_pc = 0;
        p->local_vars[i].end_pc = 0;
    }
    p->local_vars_size = n;
    for (int i = 0; i < n; i++) {
        p->local_vars[i].var_name = readName(S);
        barrierForwardObject(L, &p->header, &p->local_vars[i].var_name->header);
        p->local_vars[i].start_pc = readInt(S);
        p->local_vars[i].end_pc = readInt(S);
    }
    n = readInt(S);
    p->upvalue_names = memNewVector<StringObject *>(L, static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        p->upvalue_names[i] = nullptr;
    p->upvalue_names_size = n;
    for (int i = 0; i < n; i++) {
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
