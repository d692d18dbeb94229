// engine/arguments.h: inline reads of a native function's arguments for the embedding
// interface's conversions and the auxiliary library's argument checks: the common case (an
// argument present, of the expected type) without a call; the rest stays with the interface.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/state.h"
#include "runtime/object.h"

// What presentArgument gives for an argument it does not resolve: a cell of no type, which every
// type test rejects, so that a check of the expected type needs no test of its own for it.
inline constexpr Value kUnresolvedArgument = {{0.0}, LUA_TNONE};

// The slot of argument narg (a positive stack index) when it lies below top; kUnresolvedArgument
// for an absent argument and for any other kind of index, which the interface functions resolve.
inline const Value *presentArgument(const lua_State *L, int narg) {
    if (narg <= 0) return &kUnresolvedArgument;
    const Value *o = L->base + (narg - 1);
    return o < L->top ? o : &kUnresolvedArgument;
}

// Whether argument narg is a positive stack index at or above top: an absent argument.
inline bool absentArgument(const lua_State *L, int narg) { return narg > 0 && L->base + (narg - 1) >= L->top; }

// Low 32 bits of x rounded to nearest, ties to even: adding 1.5 * 2^52 leaves the rounded
// integer in the low bits of the sum's mantissa (a double sum: the build has no excess
// precision and no reassociation of floating-point arithmetic).
inline lua_Integer roundToInteger(lua_Number x) {
    const double sum = x + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<lua_Integer>(static_cast<int32_t>(static_cast<uint32_t>(bits)));
}
