// engine/call.h: the call machinery: protected runs and throws, calls of script and native
// functions, returns, hooks at calls and returns, stack and frame growth, coroutines and the
// protected parse. Implemented in engine/call.cpp.
#pragma once

#include <cassert>
#include <cstring>

#include "engine/state.h"
#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/object.h"
#include "runtime/vm.h"

struct ChunkStream;

// Runs body(L, ud) catching errors; returns their status (0 when none).
int runProtected(lua_State *L, ProtectedBody body, void *ud);
// Unwinds to the innermost recovery point, or panics and exits(1) when there is none.
[[noreturn]] void throwError(lua_State *L, int status);
// Places the error value of the status at slot; top = slot + 1.
void setErrorValue(lua_State *L, int status, Value *slot);
// Protected call: on error the stack is cut back to old_top plus the error value.
int protectedCall(lua_State *L, ProtectedBody body, void *ud, ptrdiff_t old_top, ptrdiff_t handler);

// Counts one more nested native-level call; raises "C stack overflow" at the limit and, while
// that error is being handled, an error-in-error status past the second limit.
inline void enterNativeLevel(lua_State *L) {
    if (++L->native_depth >= kMaxNativeDepth) {
        if (L->native_depth == kMaxNativeDepth) runError(L, "C stack overflow");
        // Between the two limits the overflow error is being handled and may still call.
        if (L->native_depth >= kNativeDepthErrorError) throwError(L, LUA_ERRERR);
    }
}

// Grows the stack for n more slots (see checkStack below).
void growStack(lua_State *L, int n);
// Grows the frame vector when the current frame is its last entry (see frameNext).
void growFrames(lua_State *L);
// Advances to a new frame, growing the frame vector when the current frame is its last entry.
inline CallFrame *frameNext(lua_State *L) {
    if (L->frame == L->frames_end) [[unlikely]] growFrames(L);
    return ++L->frame;
}

// Unprotected call of the function at func with its arguments above it.
void callValue(lua_State *L, Value *func, int wanted);
enum PrepareResult { kPreparedScript = 0, kNativeCompleted = 1, kNativeYielded = 2 };
// Every kind of call: "__call", vararg functions, native functions, call hooks, stack and
// frame-vector growth. prepareCall below takes the common script case inline.
PrepareResult prepareCallGeneric(lua_State *L, Value *func, int wanted);
// Runs the native function at func in a frame of its own (the call hooks included).
PrepareResult callNative(lua_State *L, Value *func, int wanted);
// The return hooks of finishReturn; returns first_result again (the stack may have moved).
Value *returnHooks(lua_State *L, Value *first_result);
void callHook(lua_State *L, int event, int line);

// Whether a script function at func, its arguments ending at top (the thread's top, or where
// it is about to be), can have its frame set up with nothing to grow, raise or report: not
// vararg, no call hook, stack room for its registers from top and a free entry in the frame
// vector. Returns its prototype then, otherwise null.
inline Prototype *plainScriptCallee(lua_State *L, const Value *func, const Value *top) {
    if (!isScriptFunction(func) || (L->hook_mask & LUA_MASKCALL) || L->frame == L->frames_end) return nullptr;
    Prototype *p = asClosure(func)->script.proto;
    if (p->vararg_flags & kVarargIsVararg) return nullptr;
    // The complement of checkStack's growth condition.
    if (L->stack_limit - top <= static_cast<ptrdiff_t>(p->max_stack)) return nullptr;
    return p;
}

// The end of the arguments from base to args_end that a function without "..." keeps: those
// beyond its parameters are dropped.
inline Value *keptArgumentsEnd(Value *base, Value *args_end, const Prototype *p) {
    return args_end > base + p->num_params ? base + p->num_params : args_end;
}

// Sets the slots from up to end to nil. A frame has a few registers to clear as a rule: they
// are stored inline (the register laundering keeps the compiler from turning the loop into a
// library call, which costs more than the stores); only a long run goes through memset, nil
// being the all-zero cell.
inline void fillNil(Value *from, Value *end) {
    if (end - from > 8) {
        std::memset(static_cast<void *>(from), 0, static_cast<size_t>(end - from) * sizeof(Value));
        return;
    }
    for (; from < end; from++) {
        setNil(from);
        __asm__("" : "+r"(from));
    }
}

// Sets a new frame's registers from `from` up to frame_top to nil. The stack has room beyond
// every frame's top (the room checks leave frame_top below stack_limit, and the spare slots
// follow it), so a small frame is cleared with a fixed run of stores that may pass frame_top:
// the slots there are above every frame and hold nothing alive.
inline void clearFrameRegisters(Value *from, Value *frame_top) {
    constexpr ptrdiff_t kFixedRun = 4;
    static_assert(kFixedRun <= kStackSpare + 1, "the run stays within the spare slots");
    if (frame_top - from <= kFixedRun) {
        for (ptrdiff_t j = 0; j < kFixedRun; j++) setNil(from + j);
        return;
    }
    fillNil(from, frame_top);
}

// Fills the frame f of p with base at base (parameters in place up to top): the other registers
// nil, the thread at p's first instruction. The frame's own saved_pc is left: the current
// frame's position is the thread's saved_pc, and a frame stores it when it calls.
inline void enterScriptFrame(lua_State *L, CallFrame *f, Value *base, Value *top, const Prototype *p) {
    f->base = L->base = base;
    Value *frame_top = base + p->max_stack;
    f->top = frame_top;
    L->saved_pc = p->code;
    assert(frame_top < L->stack_limit);
    clearFrameRegisters(top, frame_top);
    L->top = frame_top;
}

// Pushes the frame of the plain script function p (see plainScriptCallee) at func, its
// arguments up to top; resume_pc is the calling frame's resume point.
inline void pushPlainScriptFrame(lua_State *L, Value *func, Value *top, const Prototype *p, int wanted,
                                 const Instruction *resume_pc) {
    CallFrame *f = L->frame;
    f->saved_pc = resume_pc;
    L->frame = ++f;
    f->func = func;
    f->lost_tail_calls = 0;
    f->wanted_results = wanted;
    enterScriptFrame(L, f, func + 1, keptArgumentsEnd(func + 1, top, p), p);
}

// Prepares a call of the function at func with its arguments up to top: a script function gets
// a frame that the interpreter loop runs next; a native one runs at once.
inline PrepareResult prepareCall(lua_State *L, Value *func, int wanted) {
    Prototype *p = plainScriptCallee(L, func, L->top);
    if (p == nullptr) return isNativeFunction(func) ? callNative(L, func, wanted) : prepareCallGeneric(L, func, wanted);
    pushPlainScriptFrame(L, func, L->top, p, wanted, L->saved_pc);
    return kPreparedScript;
}

// Moves the n results at first down to res for a call that wanted `wanted` of them (-1: all),
// the missing ones nil; returns the end of what was written. res lies below first.
inline Value *moveResults(Value *res, const Value *first, ptrdiff_t n, int wanted) {
    if (wanted == 1) {  // a call in an expression: one result or nil
        if (n > 0)
            *res = *first;
        else
            setNil(res);
        return res + 1;
    }
    const Value *end = first + n;
    int i = wanted;
    for (; i != 0 && first < end; i--) *res++ = *first++;
    if (i > 0) {
        fillNil(res, res + i);
        res += i;
    }
    return res;
}

// Pops the frame and moves results into place; returns wanted_results + 1.
inline int finishReturn(lua_State *L, Value *first_result) {
    if (L->hook_mask & LUA_MASKRET) [[unlikely]] first_result = returnHooks(L, first_result);
    CallFrame *f = L->frame--;
    L->base = L->frame->base;
    L->saved_pc = L->frame->saved_pc;
    L->top = moveResults(f->func, first_result, L->top - first_result, f->wanted_results);
    return f->wanted_results + 1;
}

// callNative's body, inline for the interpreter loop's calls of native functions.
inline PrepareResult callNativeInline(lua_State *L, Value *func, int wanted) {
    L->frame->saved_pc = L->saved_pc;
    if (L->stack_limit - L->top <= LUA_MINSTACK) [[unlikely]] {
        ptrdiff_t func_off = stackOffset(L, func);
        growStack(L, LUA_MINSTACK);
        func = stackAt(L, func_off);
    }
    // A native frame's saved_pc and lost_tail_calls are never read: its saved_pc is stored
    // when it calls, and only script frames lose tail calls.
    CallFrame *f = frameNext(L);
    f->func = func;
    f->base = L->base = func + 1;
    f->top = L->top + LUA_MINSTACK;
    f->wanted_results = wanted;
    if (L->hook_mask & LUA_MASKCALL) [[unlikely]] callHook(L, LUA_HOOKCALL, -1);
    int n = asClosure(L->frame->func)->native.function_ptr(L);
    if (n < 0) return kNativeYielded;  // the frame stays current until the resume
    finishReturn(L, L->top - n);
    return kNativeCompleted;
}

// callValue's body, inline for the engine's loops that call a value again and again (table.sort's
// comparisons): one native level more for the call's duration, a collector step after it.
inline void callValueInline(lua_State *L, Value *func, int wanted) {
    enterNativeLevel(L);
    if (prepareCall(L, func, wanted) == kPreparedScript) execute(L, 1);
    L->native_depth--;
    gcCheck(L);
}

void resizeStack(lua_State *L, int new_size);
void resizeFrames(lua_State *L, int new_size);
// Grows the stack when fewer than n + 1 slots are left below stack_limit.
inline void checkStack(lua_State *L, int n) {
    if (reinterpret_cast<char *>(L->stack_limit) - reinterpret_cast<char *>(L->top) <= static_cast<ptrdiff_t>(n) * static_cast<ptrdiff_t>(sizeof(Value)))
        growStack(L, n);
}
// Makes room for one more value and advances top.
inline void incrementTop(lua_State *L) {
    checkStack(L, 1);
    L->top++;
}
// Restores the frame vector to kMaxFrames after an overflow was handled.
void restoreFrameLimit(lua_State *L);

// Compiles a chunk (source or precompiled) under protection; pushes the closure on success.
int protectedParse(lua_State *L, ChunkStream *z, const char *name);
