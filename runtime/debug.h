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

// Index of the instruction frame f is executing (for the current frame the thread's saved_pc is
// copied into the frame first); -1 for a native frame or before the first instruction.
int currentPc(lua_State *L, CallFrame *f);
// Source line of that instruction: 0 when the prototype has no line information, -1 for a
// native frame or before the first instruction.
int currentLine(lua_State *L, CallFrame *f);
// Checks one loaded function: its shape and every operand of every instruction (registers,
// constants, upvalues, jump targets, opcodes, the words after CLOSURE and SETLIST), so that it
// cannot make the interpreter reach outside its registers, constants, upvalues, nested
// prototypes or code. Reads the `nups` of its nested prototypes but does not check them: the
// chunk loader calls it for every function it rebuilds, children first.
bool verifyFunction(const Prototype *p);
// verifyFunction on p and, recursively, on every nested prototype.
bool verifyPrototype(const Prototype *p);
