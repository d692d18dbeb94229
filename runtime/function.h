// runtime/function.h: closures, upvalues (open list, shared ring, closing) and prototypes.
// Implemented in runtime/function.cpp.
#pragma once

#include "engine/state.h"

NativeClosure *closureNewNative(lua_State *L, int nups, TableObject *env);
ScriptClosure *closureNewScript(lua_State *L, int nups, TableObject *env);  // proto unset, refs null
void closureFree(lua_State *L, Closure *c);
inline size_t closureAllocSize(const Closure *c) {
    return c->c.is_native ? nativeClosureSize(c->c.upvalue_count) : scriptClosureSize(c->c.upvalue_count);
}

Upvalue *upvalueNew(lua_State *L);                 // a closed upvalue holding nil, in all_objects
Upvalue *upvalueFind(lua_State *L, Value *slot);   // the open upvalue of a stack slot, created if needed
void upvaluesClose(lua_State *L, Value *level);    // closes every open upvalue at or above level
void upvalueFree(lua_State *L, Upvalue *u);
void upvalueUnlinkOpen(Upvalue *u);                // takes an open upvalue off the shared ring

Prototype *protoNew(lua_State *L);
void protoFree(lua_State *L, Prototype *p);
size_t protoAllocBytes(const Prototype *p);        // record and vectors (for the collector)
// Name of the n-th local (1-based) active at pc, or null.
const char *localName(const Prototype *p, int n, int pc);
