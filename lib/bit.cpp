// lib/bit.cpp: the `bit` module for code written against the common bit library interface:
// and, or, exclusive or, not, shifts, rotations, tobit, tohex and bswap on 32-bit words. Operands
// follow the bitwise operators' rule; every result is a signed 32-bit number.
#include <cstdint>

#include "lib/bit.h"

namespace {

// The operators' operand rule: truncated toward zero to a 64-bit integer whose low 32 bits are
// kept; NaN, the infinities and numbers beyond 64 bits give 0.
uint32_t wordOf(lua_Number n) {
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0)
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(n)));
    return 0;
}

uint32_t checkWord(lua_State *L, int arg) { return wordOf(luaL_checknumber(L, arg)); }

// Results are the word read as a signed 32-bit integer: 0xffffffff gives -1.
int pushWord(lua_State *L, uint32_t w) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(w)));
    return 1;
}

// Folds every argument (at least one) with op.
template <uint32_t (*Op)(uint32_t, uint32_t)>
int fold(lua_State *L) {
    uint32_t w = checkWord(L, 1);
    for (int i = 2, n = lua_gettop(L); i <= n; i++) w = Op(w, checkWord(L, i));
    return pushWord(L, w);
}

uint32_t andOp(uint32_t a, uint32_t b) { return a & b; }
uint32_t orOp(uint32_t a, uint32_t b) { return a | b; }
uint32_t xorOp(uint32_t a, uint32_t b) { return a ^ b; }

// Shift and rotation counts use their low 5 bits, as the shift operators do.
uint32_t shiftLeft(uint32_t a, uint32_t n) { return a << (n & 31); }
uint32_t shiftRight(uint32_t a, uint32_t n) { return a >> (n & 31); }
uint32_t shiftArithmetic(uint32_t a, uint32_t n) {
    return static_cast<uint32_t>(static_cast<int32_t>(a) >> (n & 31));
}
uint32_t rotateLeft(uint32_t a, uint32_t n) {
    n &= 31;
    return n == 0 ? a : (a << n) | (a >> (32 - n));
}
uint32_t rotateRight(uint32_t a, uint32_t n) { return rotateLeft(a, 32 - (n & 31)); }

// A shift or rotation: word in argument 1, count in argument 2.
template <uint32_t (*Op)(uint32_t, uint32_t)>
int shift(lua_State *L) {
    uint32_t w = checkWord(L, 1);
    return pushWord(L, Op(w, checkWord(L, 2)));
}

int bitTobit(lua_State *L) { return pushWord(L, checkWord(L, 1)); }
int bitBnot(lua_State *L) { return pushWord(L, ~checkWord(L, 1)); }

int bitBswap(lua_State *L) {
    const uint32_t w = checkWord(L, 1);
    return pushWord(L, (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24));
}

// tohex(x [, n]): the low |n| hexadecimal digits of x (at most 8, 8 when n is absent), lower
// case, upper case when n is negative.
int bitTohex(lua_State *L) {
    uint32_t w = checkWord(L, 1);
    const lua_Integer n = luaL_optinteger(L, 2, 8);
    const char *digits = n < 0 ? "0123456789ABCDEF" : "0123456789abcdef";
    int count = n < 0 ? (n < -8 ? 8 : static_cast<int>(-n)) : (n > 8 ? 8 : static_cast<int>(n));
    char text[8];
    for (int i = count - 1; i >= 0; i--, w >>= 4) text[i] = digits[w & 15];
    lua_pushlstring(L, text, static_cast<size_t>(count));
    return 1;
}

const luaL_Reg kBitFunctions[] = {
    {"tobit", bitTobit},
    {"tohex", bitTohex},
    {"bnot", bitBnot},
    {"band", fold<andOp>},
    {"bor", fold<orOp>},
    {"bxor", fold<xorOp>},
    {"lshift", shift<shiftLeft>},
    {"rshift", shift<shiftRight>},
    {"arshift", shift<shiftArithmetic>},
    {"rol", shift<rotateLeft>},
    {"ror", shift<rotateRight>},
    {"bswap", bitBswap},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_bit(lua_State *L) {
    lua_createtable(L, 0, static_cast<int>(sizeof(kBitFunctions) / sizeof(kBitFunctions[0])) - 1);
    luaL_register(L, nullptr, kBitFunctions);
    return 1;
}
