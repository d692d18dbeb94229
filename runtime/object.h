// runtime/object.h: the value cell, the common object header with its mark bits, and the record
// of every kind of collectable object, with the small inline accessors every subsystem uses.
// Threads, call frames and the shared state are in engine/state.h; behaviour of each kind lives
// in its own file (runtime/string.cpp, runtime/table.cpp, runtime/function.cpp).
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/playpen.h"
#include "lib/short_copy.h"

// Internal type tags beyond the nine script-visible LUA_T* tags.
constexpr int kTagProto = 9;     // Prototype
constexpr int kTagUpvalue = 10;  // Upvalue
constexpr int kTagDeadKey = 11;  // a table key whose value the collector cleared

struct ObjectHeader;
struct StringObject;
struct TableObject;
struct UserdataObject;
struct Prototype;
struct Upvalue;
union Closure;

using Instruction = uint32_t;

// The payload of a value cell: which member is live is told by the tag.
union Payload {
    lua_Number n;       // LUA_TNUMBER
    int b;              // LUA_TBOOLEAN: 0 or 1
    void *p;            // LUA_TLIGHTUSERDATA
    ObjectHeader *obj;  // tags 4 to 11
};

// One cell of a stack, a table slot, a constant or an upvalue: 16 bytes.
struct Value {
    Payload payload;  // number, boolean, raw pointer or object pointer
    int tag;          // type tag
};
static_assert(sizeof(Value) == 16, "the value cell is 16 bytes");

// The shared read-only nil returned by every lookup that finds nothing.
extern const Value kNilValue;
inline const Value *nilValue() { return &kNilValue; }

// Mark bits of ObjectHeader::marked.
constexpr uint8_t kWhite0Bit = 0;
constexpr uint8_t kWhite1Bit = 1;
constexpr uint8_t kBlackBit = 2;
constexpr uint8_t kFinalizedBit = 3;   // userdata: __gc scheduled or not needed; tables: weak keys
constexpr uint8_t kWeakKeysBit = 3;
constexpr uint8_t kWeakValuesBit = 4;  // tables only
constexpr uint8_t kFixedBit = 5;       // never collected
constexpr uint8_t kSuperFixedBit = 6;  // the main thread only
constexpr uint8_t kLooseBit = 7;       // strings only: not in the string table (below)
constexpr uint8_t kWhiteBits = (1 << kWhite0Bit) | (1 << kWhite1Bit);

// Begins every collectable object.
struct ObjectHeader {
    ObjectHeader *next;  // link in the owning list (all_objects, a string bucket, open upvalues)
    uint8_t tag;         // type tag, 4 to 10
    uint8_t marked;      // mark bits above
    // What would be the header's padding, kept for the object's own type (a string's reserved
    // word and hash, a table's absence flags and border hint), so that the type's record needs
    // no padding of its own.
    uint8_t type_byte;
    uint32_t type_word;
};
static_assert(sizeof(ObjectHeader) == 16, "the type's fields fill the header's padding");

// An interned, immutable string; its len bytes and a NUL follow the record. Its reserved word
// and hash live in the header (below).
struct StringObject {
    ObjectHeader header;
    uint32_t len;  // bytes of text, not counting the trailing NUL
};
static_assert(sizeof(StringObject) == 24, "a string's fields fill the header's padding");

// The hash, computed once at creation; a loose string's only when first asked for
// (stringKnownHash, runtime/string.h), until then its type byte is kHashPending.
inline uint32_t stringHashOf(const StringObject *s) { return s->header.type_word; }
constexpr uint8_t kHashPending = 0xff;
// 0, or 1 + the index of the reserved word the string spells (set by the lexer).
inline uint8_t reservedWordOf(const StringObject *s) { return s->header.type_byte; }
inline void setReservedWord(StringObject *s, uint8_t n) { s->header.type_byte = n; }

inline char *stringText(StringObject *s) { return reinterpret_cast<char *>(s + 1); }
inline const char *stringText(const StringObject *s) { return reinterpret_cast<const char *>(s + 1); }

// Strings made while a program runs (concatenations, strings pushed through the interface) may be
// loose: linked in all_objects instead of the string table, so that making one costs no lookup
// in a table that may be far larger than the caches (stringMake, runtime/string.h). Equal bytes
// may then be held by an interned string and any number of loose ones, so equality and table
// lookups compare a loose string by its bytes; a loose string that becomes a table key is
// interned first (stringInterned), so the keys in tables are always interned strings.
inline bool isLooseString(const StringObject *s) { return (s->header.marked & (1u << kLooseBit)) != 0; }
inline bool sameStringBytes(const StringObject *a, const StringObject *b) {
    return a->len == b->len && sameBytes(stringText(a), stringText(b), a->len);
}
// Two interned strings are equal only when they are the same string.
inline bool stringsEqual(const StringObject *a, const StringObject *b) {
    return a == b || (((a->header.marked | b->header.marked) & (1u << kLooseBit)) != 0 && sameStringBytes(a, b));
}

// A full userdata; len payload bytes, aligned for a double, follow the record.
struct alignas(8) UserdataObject {
    ObjectHeader header;
    TableObject *metatable;  // or null
    TableObject *env;        // never null
    uint32_t len;            // payload bytes
};

inline void *userdataPayload(UserdataObject *u) { return u + 1; }
inline UserdataObject *userdataFromPayload(void *p) { return static_cast<UserdataObject *>(p) - 1; }

// One slot of a table's hash part: 32 bytes, so that a node never straddles two cache lines of
// an aligned node vector and big hash parts take a fifth less memory than with a pointer link.
struct TableNode {
    Value value;        // nil when the node is free or its key was removed
    Payload key;        // key payload
    uint32_t key_hash;  // a string key's hash: moving a resident and rehashing find its main
                        // position without reading the string, which is usually cold
    // The key's tag in the low 4 bits (kTagDeadKey once the collector cleared the value), and
    // above them the signed distance in nodes to the next node of the same collision chain
    // (0 at the chain's end): a hash part has at most 2^26 nodes, so the distance fits.
    int32_t key_tag_link;
};
static_assert(sizeof(TableNode) == 32, "a node is 32 bytes");

constexpr int kNodeTagBits = 4;
constexpr int32_t kNodeTagMask = (1 << kNodeTagBits) - 1;
static_assert(kTagDeadKey <= kNodeTagMask, "every key tag fits in the link word");

inline int nodeKeyTag(const TableNode *n) { return n->key_tag_link & kNodeTagMask; }
inline void setNodeKeyTag(TableNode *n, int tag) { n->key_tag_link = (n->key_tag_link & ~kNodeTagMask) | tag; }
// The next node of n's chain, or null at its end.
inline TableNode *nodeNext(TableNode *n) {
    const int32_t distance = n->key_tag_link >> kNodeTagBits;
    return distance != 0 ? n + distance : nullptr;
}
inline const TableNode *nodeNext(const TableNode *n) { return nodeNext(const_cast<TableNode *>(n)); }
inline void setNodeNext(TableNode *n, const TableNode *next) {
    const int32_t distance = next != nullptr ? static_cast<int32_t>(next - n) : 0;
    n->key_tag_link = static_cast<int32_t>(static_cast<uint32_t>(distance) << kNodeTagBits) | nodeKeyTag(n);
}

inline Value nodeKey(const TableNode *n) { return Value{n->key, nodeKeyTag(n)}; }

// The only data-structuring type: an array part for keys 1..array_size and a hash part. The
// record fills one 64-byte block: its flags and border hint live in the header (below).
struct TableObject {
    ObjectHeader header;
    TableObject *metatable;  // or null
    Value *array;            // array_size values for keys 1..array_size
    TableNode *nodes;        // node_mask + 1 nodes (a power of two), or the shared empty node
    TableNode *free_pos;     // one past the last node not yet searched for a free slot
    ObjectHeader *gray_next; // collector link
    int array_size;          // slots in the array part
    uint32_t node_mask;      // the number of hash slots - 1
};
static_assert(sizeof(TableObject) == 64, "a table record fills one 64-byte block");

// The flags byte: bit e is event e (0..5) known absent from the table when it is used as a
// metatable; bits 6-7 count the array cells (0..3) allocated in the record's own block, right
// after the record, which stay with it until it is freed.
constexpr uint8_t kAbsentEventBits = 0x3f;
constexpr int kRecordCellsShift = 6;
constexpr int kMaxRecordCells = 3;
inline uint8_t tableAbsentEvents(const TableObject *t) { return t->header.type_byte & kAbsentEventBits; }
inline bool tableEventKnownAbsent(const TableObject *t, int event) { return t->header.type_byte & (1u << event); }
inline void tableSetEventAbsent(TableObject *t, int event) { t->header.type_byte |= static_cast<uint8_t>(1u << event); }
inline void tableClearAbsentEvents(TableObject *t) { t->header.type_byte &= static_cast<uint8_t>(~kAbsentEventBits); }
inline int tableRecordCells(const TableObject *t) { return t->header.type_byte >> kRecordCellsShift; }
inline Value *tableRecordArray(TableObject *t) { return reinterpret_cast<Value *>(t + 1); }
// The border the length operator found last: a guess it tries first.
inline uint32_t &tableBorderHint(TableObject *t) { return t->header.type_word; }

inline int tableNodeCount(const TableObject *t) { return static_cast<int>(t->node_mask) + 1; }

// Debug name of a local variable and the pcs where it is active.
struct LocalVarInfo {
    StringObject *var_name;  // the local's name
    int start_pc;            // first instruction where the local is active
    int end_pc;              // first instruction where it is dead
};

// Compiled code of one function, filled by the compiler or the precompiled-chunk reader.
struct Prototype {
    ObjectHeader header;
    Value *constants;              // constants of the function
    Instruction *code;             // instructions
    Prototype **children;          // nested functions
    int *line_info;                // source line of each instruction, or null
    LocalVarInfo *local_vars;      // debug names of locals
    StringObject **upvalue_names;  // debug names of upvalues, or null
    StringObject *source;          // chunk name
    int upvalue_names_size;
    int constants_size;
    int code_size;
    int line_info_size;            // code_size, or 0 when stripped
    int children_size;
    int local_vars_size;
    int linedefined;               // 0 for a main chunk
    int lastlinedefined;
    ObjectHeader *gray_next;       // collector link
    uint8_t nups;                  // number of upvalues
    uint8_t num_params;            // fixed parameters
    uint8_t vararg_flags;          // kVarargHasArg | kVarargIsVararg | kVarargNeedsArg
    uint8_t max_stack;             // registers needed; at most 250
};

constexpr uint8_t kVarargHasArg = 1;    // the old `arg` table was wanted
constexpr uint8_t kVarargIsVararg = 2;  // declared with ...
constexpr uint8_t kVarargNeedsArg = 4;  // builds the `arg` table at call time

// A local captured by a closure: open while the local is on a stack, closed afterwards.
struct Upvalue {
    ObjectHeader header;
    Value *value_ptr;  // the Value the upvalue denotes; points at closed_value once closed
    union {
        Value closed_value;  // the value, once closed
        struct {
            Upvalue *open_prev;  // shared ring of all open upvalues, while open
            Upvalue *open_next;
        } open;
    };
};

inline bool upvalueIsClosed(const Upvalue *u) { return u->value_ptr == &u->closed_value; }

// Fields common to both closure kinds.
struct ClosureHeader {
    ObjectHeader header;
    uint8_t is_native;         // 1 native, 0 script
    uint8_t upvalue_count;     // inline upvalues that follow the record
    ObjectHeader *gray_next;   // collector link
    TableObject *env;          // the function's environment
};

// A native function with its upvalue Values stored inline.
struct NativeClosure {
    ClosureHeader c;
    lua_CFunction function_ptr;
    Value upvalue_values[1];  // upvalue_count values (at least one slot is allocated)
};

// A script function: a prototype and references to upvalues, stored inline.
struct ScriptClosure {
    ClosureHeader c;
    Prototype *proto;
    Upvalue *upvalue_refs[1];  // upvalue_count references (at least one slot is allocated)
};

union Closure {
    ClosureHeader c;
    NativeClosure native;
    ScriptClosure script;
};

// Record sizes of closures with n upvalues (what is allocated and released).
constexpr size_t nativeClosureSize(int n) {
    return offsetof(NativeClosure, upvalue_values) + sizeof(Value) * static_cast<size_t>(n > 0 ? n : 1);
}
constexpr size_t scriptClosureSize(int n) {
    return offsetof(ScriptClosure, upvalue_refs) + sizeof(Upvalue *) * static_cast<size_t>(n > 0 ? n : 1);
}

// ---- Value accessors ----

inline bool isCollectable(const Value *v) { return v->tag >= LUA_TSTRING; }
inline bool isNil(const Value *v) { return v->tag == LUA_TNIL; }
inline bool isNumber(const Value *v) { return v->tag == LUA_TNUMBER; }
inline bool isString(const Value *v) { return v->tag == LUA_TSTRING; }
inline bool isTable(const Value *v) { return v->tag == LUA_TTABLE; }
inline bool isFunction(const Value *v) { return v->tag == LUA_TFUNCTION; }
// False for nil and false, true for everything else.
inline bool isFalse(const Value *v) { return v->tag == LUA_TNIL || (v->tag == LUA_TBOOLEAN && v->payload.b == 0); }

inline ObjectHeader *objectOf(const Value *v) { return v->payload.obj; }
inline StringObject *asString(const Value *v) {
    assert(v->tag == LUA_TSTRING);
    return reinterpret_cast<StringObject *>(v->payload.obj);
}
inline TableObject *asTable(const Value *v) {
    assert(v->tag == LUA_TTABLE);
    return reinterpret_cast<TableObject *>(v->payload.obj);
}
inline Closure *asClosure(const Value *v) {
    assert(v->tag == LUA_TFUNCTION);
    return reinterpret_cast<Closure *>(v->payload.obj);
}
inline UserdataObject *asUserdata(const Value *v) {
    assert(v->tag == LUA_TUSERDATA);
    return reinterpret_cast<UserdataObject *>(v->payload.obj);
}
inline lua_State *asThread(const Value *v) {
    assert(v->tag == LUA_TTHREAD);
    return reinterpret_cast<lua_State *>(v->payload.obj);
}
inline Prototype *asProto(const Value *v) {
    assert(v->tag == kTagProto);
    return reinterpret_cast<Prototype *>(v->payload.obj);
}
inline bool isScriptFunction(const Value *v) { return v->tag == LUA_TFUNCTION && !asClosure(v)->c.is_native; }
inline bool isNativeFunction(const Value *v) { return v->tag == LUA_TFUNCTION && asClosure(v)->c.is_native; }

// Writes a whole cell, payload and tag (padding zeroed), with one 16-byte store. Cells are
// copied with 16-byte loads; a load that spans a separate payload store and tag store cannot
// take its data from the store buffer and waits for both to reach the cache, which cost about
// a tenth of the cycles of call- and arithmetic-heavy loops.
inline void storeCell(Value *v, uint64_t payload_bits, int tag) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v),
                     _mm_set_epi64x(static_cast<long long>(static_cast<uint32_t>(tag)), static_cast<long long>(payload_bits)));
#else
    std::memcpy(&v->payload, &payload_bits, sizeof payload_bits);
    v->tag = tag;
#endif
}

inline void setNil(Value *v) { storeCell(v, 0, LUA_TNIL); }
inline void setNumber(Value *v, lua_Number n) { storeCell(v, std::bit_cast<uint64_t>(n), LUA_TNUMBER); }
inline void setBoolean(Value *v, int b) { storeCell(v, b != 0, LUA_TBOOLEAN); }
inline void setLightUserdata(Value *v, void *p) { storeCell(v, reinterpret_cast<uintptr_t>(p), LUA_TLIGHTUSERDATA); }
// Any collectable object, with the tag taken from its header.
inline void setObject(Value *v, ObjectHeader *o) { storeCell(v, reinterpret_cast<uintptr_t>(o), o->tag); }
inline void setString(Value *v, StringObject *s) { setObject(v, &s->header); }
inline void setTable(Value *v, TableObject *t) { setObject(v, &t->header); }
inline void setClosure(Value *v, Closure *c) { setObject(v, &c->c.header); }
inline void setUserdata(Value *v, UserdataObject *u) { setObject(v, &u->header); }
inline void setProto(Value *v, Prototype *p) { setObject(v, &p->header); }
// Threads: defined after lua_State in engine/state.h (setThread).

inline ObjectHeader *headerOf(StringObject *s) { return &s->header; }
inline ObjectHeader *headerOf(TableObject *t) { return &t->header; }
inline ObjectHeader *headerOf(UserdataObject *u) { return &u->header; }
inline ObjectHeader *headerOf(Prototype *p) { return &p->header; }
inline ObjectHeader *headerOf(Upvalue *u) { return &u->header; }
inline ObjectHeader *headerOf(Closure *c) { return &c->c.header; }

// ---- Object utilities (runtime/convert.cpp) ----

// Type names indexed by tag 0..10 ("nil" ... "upval").
extern const char *const kTypeNames[11];

int sizeByteEncode(unsigned int x);    // fb encoding of a table size
int sizeByteDecode(int byte);
int integerLog2(unsigned int x);       // floor(log2 x); -1 for 0
// ceil(log2 x), that is integerLog2(x - 1) + 1 (32 for 0), computed inline.
inline int ceilLog2(unsigned int x) { return std::bit_width(x - 1u); }

// Raw equality (no metamethods): numbers as doubles, strings by their bytes, everything else by
// identity.
inline bool rawEqual(const Value *a, const Value *b) {
    if (a->tag != b->tag) return false;
    switch (a->tag) {
        case LUA_TNIL: return true;
        case LUA_TNUMBER: return a->payload.n == b->payload.n;
        case LUA_TBOOLEAN: return a->payload.b == b->payload.b;
        case LUA_TSTRING: return stringsEqual(asString(a), asString(b));
        default: return a->payload.p == b->payload.p;
    }
}

// Converts text to a number by the language's rules; false when it is not a numeral.
bool stringToNumber(const char *s, lua_Number *result);
// Turns a number Value into its "%.14g" string in place; false if it was not a number.
bool numberToString(lua_State *L, Value *v);
// Writes "%.14g" of n into buf (at least kNumberBufferSize bytes); returns the length.
constexpr int kNumberBufferSize = 32;
int formatNumber(char *buf, lua_Number n);
// Pushes the formatted string (directives %s %c %d %f %p %%) and returns its text.
const char *pushVFormat(lua_State *L, const char *fmt, va_list args);
const char *pushFormat(lua_State *L, const char *fmt, ...);
// Short form of a chunk name for messages, into a buffer of bufsize bytes (60 by convention).
void shortenChunkName(char *out, const char *source, size_t bufsize);
