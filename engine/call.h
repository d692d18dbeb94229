// engine/call.h: the call machinery: protected runs and throws, calls of script and native
// functions, returns, hooks at calls and returns, stack and frame growth, coroutines and the
// protected parse. Implemented in engine/call.cpp.
#pragma once

#include "engine/state.h"

struct ChunkStream;

// Runs body(L, ud) catching errors; returns their status (0 when none).
int runProtected(lua_State *L, ProtectedBody body, void *ud);
// Unwinds to the innermost recovery point, or panics and exits(1) when there is none.
[[noreturn]] void throwError(lua_State *L, int status);
// Places the error value of the status at slot; top = slot + 1.
void setErrorValue(lua_State *L, int status, Value *slot);
// Protected call: on error the stack is cut back to old_top plus the error value.
int protectedCall(lua_State *L, ProtectedBody body, void *ud, ptrdiff_t old_top, ptrdiff_t handler);

// Unprotected call of the function at func with its arguments above it.
void callValue(lua_State *L, Value *func, int wanted);
enum PrepareResult { kPreparedScript = 0, kNativeCompleted = 1, kNativeYielded = 2 };
PrepareResult prepareCall(lua_State *L, Value *func, int wanted);
// Pops the frame and moves results into place; returns wanted_results + 1.
int finishReturn(lua_State *L, Value *first_result);
void callHook(lua_State *L, int event, int line);

void growStack(lua_State *L, int n);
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
