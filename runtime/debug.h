// runtime/debug.h: run-time error raising with position prefixes and variable names, current
// lines, and the verifier of loaded code. The lua_getstack / lua_getinfo / lua_getlocal /
// lua_sethook family is implemented in runtime/debug.cpp too.
#pragma once

#include "engine/state.h"

[[noreturn]] void runError(lua_State *L, const char *fmt, ...);
[[noreturn]] void typeError(lua_State *L, const Value *v, const char *operation);
[[noreturn]] void concatError(lua_State *L, const Value *a, const Value *b);
[[noreturn]] void arithError(lua_State *L, const Value *a, const Value *b);
[[noreturn]] void compareError(lua_State *L, const Value *a, const Value *b);
// Calls the message handler (if any) on the message at top - 1, then throws LUA_ERRRUN.
[[noreturn]] void raiseWithMessage(lua_State *L);

int currentPc(lua_State *L, CallFrame *f);    // -1 for a native frame
int currentLine(lua_State *L, CallFrame *f);  // -1 without line information
// Checks a loaded prototype tree: registers, constants, upvalues, jumps, opcodes.
bool verifyPrototype(const Prototype *p);
