// runtime/numbers.h: what the arithmetic and bitwise operators compute on two numbers. The
// interpreter loop's inline paths, its arithmetic slow path (runtime/operations.cpp) and the
// constant folder (compiler/codegen.cpp) all compute with these functions, so a folded result
// is the run-time one. Coercion of strings and metamethods are the slow path's business.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/playpen.h"

// The operators on numbers: the arithmetic ones in the order of their events and opcodes
// (ADD .. UNM), then the bitwise ones (BITAND .. BITNOT).
enum class NumberOp : int { kAdd, kSub, kMul, kDiv, kMod, kPow, kUnm, kAnd, kOr, kXor, kShl, kShr, kNot };

// Bitwise operands: truncated toward zero to a signed 64-bit integer whose low 32 bits are kept.
// NaN, the infinities and numbers whose truncation does not fit in 64 bits give 0.
inline uint32_t numberToBits(lua_Number n) {
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0)
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(n)));
    return 0;
}

// Shift counts use their low 5 bits: 32 leaves the value alone, -1 (4294967295) shifts by 31.
inline uint32_t bitsShiftLeft(uint32_t a, uint32_t count) { return a << (count & 31); }
inline uint32_t bitsShiftRight(uint32_t a, uint32_t count) { return a >> (count & 31); }

// The two arithmetic operators that are more than one IEEE operation. a % 0 is NaN.
inline lua_Number numberMod(lua_Number a, lua_Number b) { return a - std::floor(a / b) * b; }
inline lua_Number numberPow(lua_Number a, lua_Number b) { return std::pow(a, b); }

// a op b; the unary operators (kUnm, kNot) use a only. The interpreter's inline paths compute
// each operator with the same pieces, directly.
inline lua_Number numberArith(NumberOp op, lua_Number a, lua_Number b) {
    switch (op) {
        case NumberOp::kAdd: return a + b;
        case NumberOp::kSub: return a - b;
        case NumberOp::kMul: return a * b;
        case NumberOp::kDiv: return a / b;
        case NumberOp::kMod: return numberMod(a, b);
        case NumberOp::kPow: return numberPow(a, b);
        case NumberOp::kUnm: return -a;
        case NumberOp::kAnd: return numberToBits(a) & numberToBits(b);
        case NumberOp::kOr: return numberToBits(a) | numberToBits(b);
        case NumberOp::kXor: return numberToBits(a) ^ numberToBits(b);
        case NumberOp::kShl: return bitsShiftLeft(numberToBits(a), numberToBits(b));
        case NumberOp::kShr: return bitsShiftRight(numberToBits(a), numberToBits(b));
        case NumberOp::kNot: return static_cast<uint32_t>(~numberToBits(a));
    }
    return 0;  // not reached: every operator is a case above
}
