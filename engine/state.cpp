// engine/state.cpp: creation and teardown of an interpreter (the main thread and its
// SharedState in one block), creation and release of further threads, their stacks and frame
// vectors, and the small state entry points of the embedding interface (lua_newthread,
// lua_atpanic, lua_copydepth, lua_status). The call machinery lives in engine/call.cpp.
#include <cstring>

#include "compiler/compiler.h"
#include "engine/call.h"
#include "engine/state.h"
#include "runtime/collector.h"
#include "runtime/function.h"
#include "runtime/metamethods.h"
#include "runtime/string.h"
#include "runtime/table.h"

namespace {

// Every field of a thread that is not part of its object header gets its starting value.
// The header is left alone: a new thread is already linked into all_objects.
void threadPreinit(lua_State *th, SharedState *g) {
    th->shared = g;
    th->status = 0;
    th->top = nullptr;
    th->base = nullptr;
    th->frame = nullptr;
    th->saved_pc = nullptr;
    th->stack_limit = nullptr;
    th->stack = nullptr;
    th->frames_end = nullptr;
    th->frames = nullptr;
    th->stack_size = 0;
    th->frames_size = 0;
    th->native_depth = 0;
    th->resume_base_depth = 0;
    th->hook_mask = 0;
    th->hooks_allowed = 1;
    th->hook_count_reset = 0;
    th->hook_countdown = 0;
    th->hook = nullptr;
    setNil(&th->globals);
    setNil(&th->env_scratch);
    th->open_upvalues = nullptr;
    th->gray_next = nullptr;
    th->error_jump = nullptr;
    th->error_handler = 0;
    th->resumer = nullptr;
}

// The opening steps of a new interpreter, run under the raw protected runner: the only error
// they can meet is running out of memory.
void stateOpen(lua_State *L, void *) {
    SharedState *g = L->shared;
    threadSetUpStack(L, L);
    setTable(&L->globals, tableNew(L, 0, 2));
    setTable(&g->registry, tableNew(L, 0, 2));
    stringTableResize(L, 32);
    eventsInit(L);
    lexerInitReservedWords(L);
    // The message of every memory error must exist before memory can run out.
    stringFix(stringInternC(L, "not enough memory"));
    g->gc_threshold = 4 * g->total_bytes;
}

// Frees everything that is left of an interpreter once its finalizers have run (or, for a
// failed opening, were never due) and returns the main block to the allocator.
void stateFree(lua_State *L) {
    SharedState *g = L->shared;
    if (L->stack != nullptr) upvaluesClose(L, L->stack);
    gcFreeAll(L);
    stringTableFree(L);
    if (g->concat_buffer.capacity > 0) bufferFree(L, &g->concat_buffer);
    threadFreeStack(L, L);
    assert(g->total_bytes == sizeof(MainBlock));
    lua_Alloc alloc = g->alloc;
    void *ud = g->alloc_ud;
    alloc(ud, L, sizeof(MainBlock), 0);
}

void runPendingFinalizers(lua_State *L, void *) { gcCallAllFinalizers(L); }

}  // namespace

void threadSetUpStack(lua_State *L, lua_State *th) {
    th->frames = memNewVector<CallFrame>(L, kInitialFrames);
    th->frames_size = kInitialFrames;
    th->frame = th->frames;
    th->frames_end = th->frames + kInitialFrames - 1;
    std::memset(th->frames, 0, sizeof(CallFrame) * kInitialFrames);

    const int slots = kInitialStackSize + kStackSpare;
    th->stack = memNewVector<Value>(L, slots);
    th->stack_size = slots;
    for (int i = 0; i < slots; i++) setNil(&th->stack[i]);
    th->top = th->stack;
    th->stack_limit = th->stack + kInitialStackSize - 1;

    // Frame 0 has no function: its func slot holds nil and it owns LUA_MINSTACK free slots.
    CallFrame *f = th->frames;
    f->func = th->top;
    setNil(th->top++);
    th->base = f->base = th->top;
    f->top = th->top + LUA_MINSTACK;
    f->saved_pc = nullptr;
    f->wanted_results = 0;
    f->lost_tail_calls = 0;
}

void threadFreeStack(lua_State *L, lua_State *th) {
    if (th->frames != nullptr) memFreeVector(L, th->frames, static_cast<size_t>(th->frames_size));
    if (th->stack != nullptr) memFreeVector(L, th->stack, static_cast<size_t>(th->stack_size));
    th->frames = nullptr;
    th->frames_size = 0;
    th->stack = nullptr;
    th->stack_size = 0;
}

lua_State *threadNew(lua_State *L) {
    lua_State *th = static_cast<lua_State *>(memAlloc(L, sizeof(lua_State)));
    linkObject(L, &th->header, LUA_TTHREAD);
    threadPreinit(th, L->shared);
    // A failure here leaves a linked thread without stack or frames; the collector frees it
    // through threadFree, which accepts that.
    threadSetUpStack(L, th);
    th->globals = L->globals;
    th->hook_mask = L->hook_mask;
    th->hook_count_reset = L->hook_count_reset;
    th->hook = L->hook;
    th->hook_countdown = th->hook_count_reset;
    return th;
}

void threadFree(lua_State *L, lua_State *dead) {
    if (dead->stack != nullptr) upvaluesClose(dead, dead->stack);
    threadFreeStack(L, dead);
    memFree(L, dead, sizeof(lua_State));
}

LUA_API lua_State *lua_newstate(lua_Alloc f, void *ud) {
    void *block = f(ud, nullptr, 0, sizeof(MainBlock));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, sizeof(MainBlock));
    MainBlock *mb = static_cast<MainBlock *>(block);
    lua_State *L = &mb->thread;
    SharedState *g = &mb->shared;

    L->header.next = nullptr;
    L->header.tag = LUA_TTHREAD;
    g->current_white = static_cast<uint8_t>((1 << kWhite0Bit) | (1 << kFixedBit));
    L->header.marked = static_cast<uint8_t>((1 << kWhite0Bit) | (1 << kFixedBit) | (1 << kSuperFixedBit));
    threadPreinit(L, g);

    g->strings.buckets = nullptr;
    g->strings.count = 0;
    g->strings.size = 0;
    g->alloc = f;
    g->alloc_ud = ud;
    g->gc_phase = kPhasePause;
    g->sweep_string_pos = 0;
    g->all_objects = &L->header;
    g->sweep_pos = &g->all_objects;
    g->gray_list = nullptr;
    g->gray_again = nullptr;
    g->weak_tables = nullptr;
    g->to_finalize = nullptr;
    bufferInit(&g->concat_buffer);
    g->gc_threshold = 0;  // no collector step before the opening has finished
    g->total_bytes = sizeof(MainBlock);
    g->estimate = 0;
    g->gc_debt = 0;
    g->gc_pause = 200;
    g->gc_stepmul = 200;
    g->panic = nullptr;
    setNil(&g->registry);
    g->main_thread = L;
    g->resumed = nullptr;
    g->open_upvalue_head.open.open_prev = &g->open_upvalue_head;
    g->open_upvalue_head.open.open_next = &g->open_upvalue_head;
    for (TableObject *&mt : g->type_metatables) mt = nullptr;
    for (StringObject *&name : g->event_names) name = nullptr;

    if (runProtected(L, stateOpen, nullptr) != 0) {
        stateFree(L);
        return nullptr;
    }
    return L;
}

LUA_API void lua_close(lua_State *L) {
    L = L->shared->main_thread;
    upvaluesClose(L, L->stack);
    gcSeparateUserdata(L, true);
    L->error_handler = 0;
    // A finalizer that raises is dropped; the loop goes on with the remaining ones.
    do {
        L->frame = L->frames;
        L->base = L->top = L->frames->base;
        L->native_depth = 0;
        L->resume_base_depth = 0;
    } while (runProtected(L, runPendingFinalizers, nullptr) != 0);
    stateFree(L);
}

LUA_API lua_State *lua_newthread(lua_State *L) {
    gcCheck(L);
    lua_State *th = threadNew(L);
    setThread(L->top, th);
    L->top++;
    return th;
}

LUA_API lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf) {
    lua_CFunction old = L->shared->panic;
    L->shared->panic = panicf;
    return old;
}

LUA_API void lua_copydepth(lua_State *from, lua_State *to) { to->native_depth = from->native_depth; }

LUA_API int lua_status(lua_State *L) { return L->status; }
