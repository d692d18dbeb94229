// runtime/vm.h: the interpreter loop and the operations with coercions and metamethods that
// the embedding interface shares with it. Implemented in runtime/vm.cpp (loop) and
// runtime/operations.cpp (the slow paths).
#pragma once

#include <cstdint>

#include "engine/state.h"

// Runs script frames from the current one until the frame it started with returns or the
// thread yields. nested_calls is 1 when started by the call machinery.
void execute(lua_State *L, int nested_calls);

// The number of v, or of the string v converted into scratch; null when not convertible.
const Value *vmToNumber(const Value *v, Value *scratch);
// Makes v a string in place (numbers by "%.14g"); false when it has no string form.
bool vmToString(lua_State *L, Value *v);
// dest = t[key] with "__index".
void vmGetTable(lua_State *L, const Value *t, const Value *key, Value *dest);
// t[key] = val with "__newindex" / "__usedindex".
void vmSetTable(lua_State *L, const Value *t, const Value *key, const Value *val);
// Equality of two values of the same tag, with "__eq" for tables and full userdata.
bool vmEqualSameTag(lua_State *L, const Value *a, const Value *b);
inline bool vmEqual(lua_State *L, const Value *a, const Value *b) {
    return a->tag == b->tag && vmEqualSameTag(L, a, b);
}
bool vmLessThan(lua_State *L, const Value *a, const Value *b);   // raises on incomparable values
bool vmLessEqual(lua_State *L, const Value *a, const Value *b);
// Replaces the `total` values ending at base + last by their concatenation (in the lowest slot).
void vmConcat(lua_State *L, int total, int last);
// dest = b op c for arithmetic and bitwise events, with coercion and metamethods.
void vmArith(lua_State *L, Value *dest, const Value *b, const Value *c, int event);
// Pushes handler, a and b at the top for a call of handler(a, b); returns the function's slot.
Value *pushHandlerCall(lua_State *L, const Value *handler, const Value *a, const Value *b);
// Length of v with "__len" (the LEN instruction and lua_objlen's table case share tableLength).
void vmLength(lua_State *L, Value *dest, const Value *v);

// The number operation of an arithmetic or bitwise event (kEventAdd .. kEventUnm,
// kEventAnd .. kEventNot) on two numbers; unary events use a.
lua_Number vmArithNumbers(int event, lua_Number a, lua_Number b);
