// engine/state.h: the thread record (lua_State), its call frames and the SharedState of an
// interpreter, plus the internal error exit. Creation and teardown are in engine/state.cpp; the
// call machinery that moves frames and stacks is in engine/call.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/allocator.h"
#include "runtime/memory.h"
#include "runtime/object.h"

constexpr int kBasicTypeCount = 9;    // tags 0..8 carry a per-type metatable
constexpr int kMaxNativeDepth = 200;  // nested native calls before "C stack overflow"
constexpr int kNativeDepthErrorError = 225;  // nested native calls that throw LUA_ERRERR
constexpr int kMaxFrames = 20000;     // frames before "stack overflow"
constexpr int kStackSpare = 5;        // slots beyond stack_limit, always allocated
constexpr int kInitialStackSize = 40; // usable slots of a new stack
constexpr int kInitialFrames = 8;     // frames of a new frame vector
constexpr int kMaxApiStack = 8000;    // lua_checkstack refuses beyond this many slots

// The metamethod events, numbered by runtime/events.def (lookup is in runtime/metamethods.h).
enum Event : int {
#define EVENT(name, key) kEvent##name,
#include "runtime/events.def"
#undef EVENT
    kEventCount
};

// One activation record.
struct CallFrame {
    Value *base;                // first register of the function
    Value *func;                // the called function's slot
    Value *top;                 // stack limit of the frame
    const Instruction *saved_pc;  // resume point of a script frame
    int wanted_results;         // -1 for all
    // Tail calls made since this frame was created. 64 bits: a frame that loops through tail
    // calls for ever cannot overflow the count in practice (2^63 calls take centuries).
    int64_t lost_tail_calls;
};

// The interned-string table. Each bucket is one word: its chain's first string and a filter of
// the hash classes in the chain (runtime/string.h reads and builds them).
struct StringTable {
    uint64_t *buckets;  // size buckets
    uint32_t count;     // strings interned
    int size;           // power of two
};

// How strings made while a program runs are being made (stringMake, runtime/string.cpp): the
// kind chosen for the current run of them and what looking them up found so far. All zero is
// the start: interning.
struct StringMaking {
    bool loose;       // made loose instead of interned
    uint32_t made;    // strings made in this run
    uint32_t looked;  // of them, looked up in the string table
    uint32_t found;   // of those, found there
};

// One active protected run; lives on the machine stack of the runner.
struct RecoveryPoint {
    RecoveryPoint *previous;  // the thread's error_jump before this run
    int status;               // 0 until an error is thrown
};

// What an error throws: the status is in the innermost RecoveryPoint, the value on the stack.
// Caught only where a protected run begins (engine/call.cpp).
struct ErrorUnwind {};

struct SharedState;

// A thread: its stack, its frames and its hooks.
struct lua_State {
    ObjectHeader header;
    uint8_t status;              // 0, LUA_YIELD or an error status
    Value *top;                  // first free slot
    Value *base;                 // first register of the running function
    SharedState *shared;
    CallFrame *frame;            // current call frame
    const Instruction *saved_pc; // pc of the current script function when control leaves the loop
    Value *stack_limit;          // last usable slot; kStackSpare slots follow it
    Value *stack;                // the stack vector
    CallFrame *frames_end;       // last entry of the frame vector
    CallFrame *frames;           // the frame vector
    int stack_size;              // slots in stack
    int frames_size;             // entries in frames
    uint16_t native_depth;       // nested native calls
    uint16_t resume_base_depth;  // native_depth at the last resume
    uint8_t hook_mask;           // LUA_MASK* bits
    uint8_t hooks_allowed;       // 0 while a hook or a finalizer runs
    int hook_count_reset;        // count given to lua_sethook
    int hook_countdown;          // instructions left before the count hook
    lua_Hook hook;               // or null
    Value globals;               // the thread's globals table
    Value env_scratch;           // temporary slot for LUA_ENVIRONINDEX
    ObjectHeader *open_upvalues; // this thread's open upvalues, highest slot first
    ObjectHeader *gray_next;     // collector link
    RecoveryPoint *error_jump;   // innermost recovery point
    ptrdiff_t error_handler;     // byte offset of the message handler from stack, 0 when none
    lua_State *resumer;          // while lua_resume runs this thread: the resumed thread that
                                 // was running before (SharedState::resumed), or null
};

// Everything the threads of one interpreter share.
struct SharedState {
    StringTable strings;
    StringMaking string_making;
    lua_Alloc alloc;
    void *alloc_ud;
    uint8_t current_white;       // current white bit, with the fixed bit
    uint8_t gc_phase;            // kPhasePause .. kPhaseFinalize (runtime/collector.h)
    int sweep_string_pos;        // next string bucket to sweep
    ObjectHeader *all_objects;   // every collectable object except strings and open upvalues
    ObjectHeader **sweep_pos;    // position of the sweep in all_objects
    ObjectHeader *gray_list;
    ObjectHeader *gray_again;
    ObjectHeader *weak_tables;
    ObjectHeader *to_finalize;   // last element of a circular list of userdata to finalize
    ByteBuffer concat_buffer;    // scratch for concatenation and the formatter
    // Byte counts are size_t internally so that a 64-bit build cannot overflow them.
    size_t gc_threshold;
    size_t total_bytes;          // bytes allocated now
    size_t estimate;
    size_t gc_debt;
    int gc_pause;                // percent
    int gc_stepmul;              // percent
    lua_CFunction panic;
    Value registry;
    lua_State *main_thread;
    lua_State *resumed;          // the innermost thread lua_resume is running, or null
    Upvalue open_upvalue_head;   // ring of all open upvalues of all threads
    TableObject *type_metatables[kBasicTypeCount];
    StringObject *event_names[kEventCount];
};

// The main thread and its SharedState are one block.
struct MainBlock {
    lua_State thread;
    SharedState shared;
};

inline SharedState *sharedOf(lua_State *L) { return L->shared; }
inline void setThread(Value *v, lua_State *th) { setObject(v, &th->header); }
inline ObjectHeader *headerOf(lua_State *L) { return &L->header; }

// Current white without the fixed bit, as new objects take it.
inline uint8_t currentWhite(const SharedState *g) { return g->current_white & kWhiteBits; }

// The counted layer's short paths (runtime/memory.h), inline because every object and vector
// takes them: a new block and a freed one of a state made by luaL_newstate go straight to malloc
// and free; other allocators and big blocks go through memReallocate.
inline void *memAlloc(lua_State *L, size_t n) {
    SharedState *g = L->shared;
    if (n == 0 || g->alloc != standardAllocate || !isSmallRequest(0, n)) [[unlikely]]
        return memReallocate(L, nullptr, 0, n);
    void *block = malloc(n);
    if (block == nullptr) [[unlikely]] memNoMemory(L);
    g->total_bytes += n;
    return block;
}

// Freeing never fails, so the count can change first.
inline void memFree(lua_State *L, void *block, size_t n) {
    SharedState *g = L->shared;
    g->total_bytes -= n;
    if (g->alloc == standardAllocate && isSmallRequest(n, 0)) [[likely]]
        free(block);
    else
        g->alloc(g->alloc_ud, block, n, 0);
}

template <typename T>
void memFreeVector(lua_State *L, T *block, size_t n) {
    memFree(L, block, n * sizeof(T));
}

// Sets the tag and the current white and puts the object at the head of all_objects.
inline void linkObject(lua_State *L, ObjectHeader *o, int tag) {
    SharedState *g = L->shared;
    o->tag = static_cast<uint8_t>(tag);
    o->marked = currentWhite(g);
    o->next = g->all_objects;
    g->all_objects = o;
}

// Frame helpers.
inline int frameIndex(const lua_State *L, const CallFrame *f) { return static_cast<int>(f - L->frames); }
inline Closure *frameFunction(const CallFrame *f) { return asClosure(f->func); }
inline bool isScriptFrame(const CallFrame *f) { return isScriptFunction(f->func); }

// Stack slots as offsets, for holding them across anything that can grow the stack.
inline ptrdiff_t stackOffset(const lua_State *L, const Value *p) {
    return reinterpret_cast<const char *>(p) - reinterpret_cast<const char *>(L->stack);
}
inline Value *stackAt(lua_State *L, ptrdiff_t off) {
    return reinterpret_cast<Value *>(reinterpret_cast<char *>(L->stack) + off);
}

// Protected runner used by state creation (no handler, no stack restore) and by the collector.
using ProtectedBody = void (*)(lua_State *L, void *ud);

// Creation of further threads and their release by the collector (engine/state.cpp).
lua_State *threadNew(lua_State *L);
void threadFree(lua_State *L, lua_State *dead);
// Allocates the stack and frame vector of a thread; memory charged to L.
void threadSetUpStack(lua_State *L, lua_State *th);
// Frees the frame vector and the stack of a thread (state close and thread release).
void threadFreeStack(lua_State *L, lua_State *th);
