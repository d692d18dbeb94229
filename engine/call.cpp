// engine/call.cpp: the call machinery: protected runs and the error exit, calls of script and
// native functions with their frames, returns, call and return hooks, stack and frame-vector
// growth, coroutines (lua_resume, lua_yield, the chain of resumed threads) and the protected
// parse of a chunk. The interpreter loop (runtime/vm.cpp) runs the script frames prepared here.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "compiler/chunk.h"
#include "compiler/compiler.h"
#include "compiler/stream.h"
#include "engine/call.h"
#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/function.h"
#include "runtime/metamethods.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime/vm.h"

namespace {

// Moves a pointer into the old stack vector to the same slot of the new one.
inline Value *slotMoved(Value *p, uintptr_t old_stack, Value *new_stack) {
    return new_stack + (reinterpret_cast<uintptr_t>(p) - old_stack) / sizeof(Value);
}

// Fixes every pointer into the stack after the vector moved from old_stack to L->stack.
void stackFixPointers(lua_State *L, uintptr_t old_stack) {
    Value *s = L->stack;
    L->top = slotMoved(L->top, old_stack, s);
    L->base = slotMoved(L->base, old_stack, s);
    for (ObjectHeader *o = L->open_upvalues; o != nullptr; o = o->next) {
        Upvalue *u = reinterpret_cast<Upvalue *>(o);
        u->value_ptr = slotMoved(u->value_ptr, old_stack, s);
    }
    for (CallFrame *f = L->frames; f <= L->frame; f++) {
        f->top = slotMoved(f->top, old_stack, s);
        f->base = slotMoved(f->base, old_stack, s);
        f->func = slotMoved(f->func, old_stack, s);
    }
}

// Replaces a non-function at func by its "__call" handler, the called value becoming the first
// argument. Returns the (possibly moved) function slot.
Value *callMetamethodSlot(lua_State *L, Value *func) {
    const Value *handler = eventByObject(L, func, kEventCall);
    if (!isFunction(handler)) typeError(L, func, "call");
    Value tm = *handler;
    ptrdiff_t func_off = stackOffset(L, func);
    checkStack(L, 1);
    func = stackAt(L, func_off);
    for (Value *p = L->top; p > func; p--) p[0] = p[-1];
    L->top++;
    *func = tm;
    return func;
}

// Sets up the arguments of a vararg function: missing fixed parameters become nil, the fixed
// ones move above the extra ones (which stay below the new base for VARARG), and the old-style
// `arg` table is built when the function needs it. Returns the new base.
Value *varargAdjust(lua_State *L, Prototype *p, int nargs) {
    int nfixed = p->num_params;
    for (; nargs < nfixed; nargs++) setNil(L->top++);
    Value *fixed = L->top - nargs;  // the first argument
    Value *base = L->top;
    for (int i = 0; i < nfixed; i++) {
        *L->top++ = fixed[i];
        setNil(&fixed[i]);
    }
    if (p->vararg_flags & kVarargNeedsArg) {
        int nextra = nargs - nfixed;
        // The table goes on the stack (as the hidden `arg` parameter) before anything else is
        // allocated; the extra arguments it copies lie below it.
        TableObject *arg = tableNew(L, nextra, 1);
        setTable(L->top++, arg);
        Value *extra = fixed + nfixed;
        for (int i = 0; i < nextra; i++) *tableSetInt(L, arg, i + 1) = extra[i];
        setNumber(tableSetStr(L, arg, stringInternC(L, "n")), nextra);
    }
    return base;
}

}  // namespace

int runProtected(lua_State *L, ProtectedBody body, void *ud) {
    RecoveryPoint point;
    point.previous = L->error_jump;
    point.status = 0;
    L->error_jump = &point;
    try {
        body(L, ud);
    } catch (const ErrorUnwind &) {
        // An error thrown for another thread's recovery point (native code may work on several
        // threads) has left this one untouched: it is not ours to stop.
        if (point.status == 0) {
            L->error_jump = point.previous;
            throw;
        }
    }
    L->error_jump = point.previous;
    return point.status;
}

void throwError(lua_State *L, int status) {
    if (L->error_jump != nullptr) {
        L->error_jump->status = status;
        throw ErrorUnwind{};
    }
    L->status = static_cast<uint8_t>(status);
    SharedState *g = L->shared;
    if (g->panic != nullptr) {
        // Reset the thread to frame 0 with the error value on top, so the panic function can
        // read it through the embedding interface.
        L->frame = L->frames;
        L->base = L->frame->base;
        upvaluesClose(L, L->base);
        setErrorValue(L, status, L->base);
        L->native_depth = L->resume_base_depth;
        L->hooks_allowed = 1;
        restoreFrameLimit(L);
        L->error_handler = 0;
        L->error_jump = nullptr;
        g->panic(L);
    }
    std::exit(EXIT_FAILURE);
}

void setErrorValue(lua_State *L, int status, Value *slot) {
    switch (status) {
        case LUA_ERRMEM:
            // Interned and fixed at state creation: this lookup allocates nothing.
            setString(slot, stringInternC(L, "not enough memory"));
            break;
        case LUA_ERRERR:
            setString(slot, stringInternC(L, "error in error handling"));
            break;
        case LUA_ERRSYNTAX:
        case LUA_ERRRUN:
            *slot = L->top[-1];
            break;
        default:
            break;
    }
    L->top = slot + 1;
}

int protectedCall(lua_State *L, ProtectedBody body, void *ud, ptrdiff_t old_top, ptrdiff_t handler) {
    uint16_t old_depth = L->native_depth;
    int old_frame = frameIndex(L, L->frame);
    uint8_t old_hooks_allowed = L->hooks_allowed;
    ptrdiff_t old_handler = L->error_handler;
    L->error_handler = handler;
    int status = runProtected(L, body, ud);
    if (status != 0) {
        Value *slot = stackAt(L, old_top);
        upvaluesClose(L, slot);
        setErrorValue(L, status, slot);
        L->native_depth = old_depth;
        L->frame = L->frames + old_frame;
        L->base = L->frame->base;
        L->saved_pc = L->frame->saved_pc;
        L->hooks_allowed = old_hooks_allowed;
        restoreFrameLimit(L);
    }
    L->error_handler = old_handler;
    return status;
}

void growFrames(lua_State *L) {
    // Beyond the limit an overflow is already being handled: no message can be built.
    if (L->frames_size > kMaxFrames) throwError(L, LUA_ERRERR);
    resizeFrames(L, 2 * L->frames_size);
    // The vector has grown past the limit; the caller's frame is still current, so the error
    // names the caller's position. The extra entries leave room to handle it.
    if (L->frames_size > kMaxFrames) runError(L, "stack overflow");
}

void callValue(lua_State *L, Value *func, int wanted) { callValueInline(L, func, wanted); }

PrepareResult prepareCallGeneric(lua_State *L, Value *func, int wanted) {
    if (!isFunction(func)) func = callMetamethodSlot(L, func);
    ptrdiff_t func_off = stackOffset(L, func);
    L->frame->saved_pc = L->saved_pc;
    Closure *cl = asClosure(func);
    if (!cl->c.is_native) {
        Prototype *p = cl->script.proto;
        Value *base;
        if (!(p->vararg_flags & kVarargIsVararg)) {
            checkStack(L, p->max_stack);
            func = stackAt(L, func_off);
            base = func + 1;
            L->top = keptArgumentsEnd(base, L->top, p);
        } else {
            // The collector step comes first: a finalizer may use the stack, and its traversal
            // may shrink the stack, which must not undo the room secured below.
            if (p->vararg_flags & kVarargNeedsArg) gcCheck(L);
            // Missing fixed parameters are pushed and the fixed ones copied above the passed
            // arguments before the new base, so the frame needs num_params slots beyond
            // max_stack.
            checkStack(L, p->max_stack + p->num_params);
            func = stackAt(L, func_off);
            int nargs = static_cast<int>(L->top - func) - 1;
            base = varargAdjust(L, p, nargs);
            func = stackAt(L, func_off);
        }
        CallFrame *f = frameNext(L);
        f->func = func;
        f->lost_tail_calls = 0;
        f->wanted_results = wanted;
        enterScriptFrame(L, f, base, L->top, p);
        if (L->hook_mask & LUA_MASKCALL) {
            // The hook sees the function at its first instruction.
            L->saved_pc++;
            callHook(L, LUA_HOOKCALL, -1);
            L->saved_pc--;
        }
        return kPreparedScript;
    }
    return callNative(L, stackAt(L, func_off), wanted);
}

PrepareResult callNative(lua_State *L, Value *func, int wanted) { return callNativeInline(L, func, wanted); }

Value *returnHooks(lua_State *L, Value *first_result) {
    ptrdiff_t first_off = stackOffset(L, first_result);
    callHook(L, LUA_HOOKRET, -1);
    if (isScriptFrame(L->frame)) {
        // Frames lost to tail calls are reported as tail returns.
        while ((L->hook_mask & LUA_MASKRET) && L->frame->lost_tail_calls-- > 0) callHook(L, LUA_HOOKTAILRET, -1);
    }
    return stackAt(L, first_off);
}

void callHook(lua_State *L, int event, int line) {
    lua_Hook hook = L->hook;
    if (hook == nullptr || !L->hooks_allowed) return;
    ptrdiff_t top_off = stackOffset(L, L->top);
    ptrdiff_t frame_top_off = stackOffset(L, L->frame->top);
    lua_Debug ar;
    ar.event = event;
    ar.currentline = line;
    // A tail return has no frame of its own to describe.
    ar.i_ci = event == LUA_HOOKTAILRET ? 0 : frameIndex(L, L->frame);
    checkStack(L, LUA_MINSTACK);
    L->frame->top = L->top + LUA_MINSTACK;
    L->hooks_allowed = 0;
    hook(L, &ar);
    L->hooks_allowed = 1;
    L->frame->top = stackAt(L, frame_top_off);
    L->top = stackAt(L, top_off);
}

void growStack(lua_State *L, int n) {
    if (n <= L->stack_size)
        resizeStack(L, 2 * L->stack_size);
    else
        resizeStack(L, L->stack_size + n);
}

void resizeStack(lua_State *L, int new_size) {
    size_t real_size = static_cast<size_t>(new_size) + 1 + kStackSpare;
    uintptr_t old_stack = reinterpret_cast<uintptr_t>(L->stack);
    size_t old_size = static_cast<size_t>(L->stack_size);
    Value *s = memResizeVector<Value>(L, L->stack, old_size, real_size);
    for (size_t i = old_size; i < real_size; i++) setNil(&s[i]);
    L->stack = s;
    L->stack_size = static_cast<int>(real_size);
    L->stack_limit = s + new_size;
    stackFixPointers(L, old_stack);
}

void resizeFrames(lua_State *L, int new_size) {
    int current = frameIndex(L, L->frame);
    L->frames = memResizeVector<CallFrame>(L, L->frames, static_cast<size_t>(L->frames_size), static_cast<size_t>(new_size));
    L->frames_size = new_size;
    L->frame = L->frames + current;
    L->frames_end = L->frames + new_size - 1;
}

void restoreFrameLimit(lua_State *L) {
    if (L->frames_size > kMaxFrames && frameIndex(L, L->frame) + 1 < kMaxFrames) resizeFrames(L, kMaxFrames);
}

// ---- Coroutines ----

namespace {

// Refuses a resume: the message is pushed on the coroutine's own frame; nothing else changes.
int resumeRefuse(lua_State *L, const char *message) {
    L->top = L->frame->base;
    checkStack(L, 1);
    setString(L->top, stringInternC(L, message));
    L->top++;
    return LUA_ERRRUN;
}

void resumeBody(lua_State *L, void *ud) {
    Value *first_arg = static_cast<Value *>(ud);
    if (L->status == 0) {
        // Start: the body lies below the arguments.
        if (prepareCall(L, first_arg - 1, LUA_MULTRET) != kPreparedScript) return;
    } else {
        L->status = 0;
        if (!isScriptFrame(L->frame)) {
            // The yield came from a native function: the resume arguments become its results.
            if (finishReturn(L, first_arg) != 0) L->top = L->frame->top;
            // A native body that yielded directly has now returned to frame 0: the coroutine
            // is finished and there is no script frame left to run.
            if (L->frame == L->frames) return;
        } else {
            // The yield came from a hook: the script frame continues.
            L->base = L->frame->base;
        }
    }
    execute(L, frameIndex(L, L->frame));
}

// Makes L the innermost resumed thread while its resume runs, and puts the previous one back
// on every way out: return, yield, error, or an error unwinding to another thread's recovery
// point.
class ResumedLink {
public:
    explicit ResumedLink(lua_State *L) : shared_(L->shared), thread_(L) {
        L->resumer = shared_->resumed;
        // A signal handler may follow the chain at any moment: the link is complete before
        // the thread is published.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        shared_->resumed = L;
    }
    ~ResumedLink() { shared_->resumed = thread_->resumer; }
    ResumedLink(const ResumedLink &) = delete;
    ResumedLink &operator=(const ResumedLink &) = delete;

private:
    SharedState *shared_;
    lua_State *thread_;
};

}  // namespace

LUA_API int lua_resume(lua_State *L, int nargs) {
    if (L->status != LUA_YIELD && (L->status != 0 || L->frame != L->frames))
        return resumeRefuse(L, "cannot resume non-suspended coroutine");
    // Not started needs a body below the arguments; without one the coroutine has finished
    // (its results were taken) and there is nothing to call.
    if (L->status == 0 && L->top - nargs <= L->base) return resumeRefuse(L, "cannot resume non-suspended coroutine");
    if (L->native_depth >= kMaxNativeDepth) return resumeRefuse(L, "C stack overflow");
    L->native_depth++;
    L->resume_base_depth = L->native_depth;
    int status;
    {
        ResumedLink link(L);
        status = runProtected(L, resumeBody, L->top - nargs);
    }
    if (status != 0) {
        // The coroutine dies; its frames stay for inspection.
        L->status = static_cast<uint8_t>(status);
        setErrorValue(L, status, L->top);
        L->frame->top = L->top;
    } else {
        status = L->status;
    }
    L->native_depth--;
    return status;
}

LUA_API lua_State *lua_runningthread(lua_State *L, int level) {
    lua_State *th = L->shared->resumed;
    for (; th != nullptr && level > 0; level--) th = th->resumer;
    return th;
}

LUA_API int lua_yield(lua_State *L, int nresults) {
    if (L->native_depth > L->resume_base_depth) runError(L, "attempt to yield across metamethod/C-call boundary");
    L->base = L->top - nresults;  // the values stay for the resumer
    L->status = LUA_YIELD;
    return -1;
}

// ---- Protected parse ----

namespace {

struct ParseContext {
    ChunkStream *stream;
    ByteBuffer buffer;  // scratch of the lexer or the chunk reader
    const char *name;
};

void parseBody(lua_State *L, void *ud) {
    ParseContext *ctx = static_cast<ParseContext *>(ud);
    int first = streamPeekByte(ctx->stream);
    gcCheck(L);
    // Byte 27 (escape) begins the precompiled-chunk signature.
    Prototype *p = first == 27 ? chunkLoad(L, ctx->stream, &ctx->buffer, ctx->name)
                               : compileSource(L, ctx->stream, &ctx->buffer, ctx->name);
    checkStack(L, 1);
    ScriptClosure *cl = closureNewScript(L, p->nups, asTable(&L->globals));
    cl->proto = p;
    for (int i = 0; i < p->nups; i++) cl->upvalue_refs[i] = nullptr;
    // On the stack before the upvalues are allocated.
    setClosure(L->top, reinterpret_cast<Closure *>(cl));
    L->top++;
    for (int i = 0; i < p->nups; i++) cl->upvalue_refs[i] = upvalueNew(L);
}

}  // namespace

int protectedParse(lua_State *L, ChunkStream *z, const char *name) {
    ParseContext ctx;
    ctx.stream = z;
    bufferInit(&ctx.buffer);
    ctx.name = name;
    int status = protectedCall(L, parseBody, &ctx, stackOffset(L, L->top), L->error_handler);
    if (ctx.buffer.capacity > 0) bufferFree(L, &ctx.buffer);
    return status;
}
