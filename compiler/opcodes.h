// compiler/opcodes.h: the instruction word, its fields and the opcode tables, generated from
// compiler/opcodes.def. Field accessors compile to shifts and masks (the interpreter loop uses
// them for every instruction).
#pragma once

#include <cstdint>

#include "runtime/object.h"

enum OpCode : int {
#define OPCODE(name, ...) OP_##name,
#include "compiler/opcodes.def"
#undef OPCODE
    kOpcodeCount
};
static_assert(kOpcodeCount == 44, "44 opcodes");
static_assert(OP_VARARG == 43, "VARARG is number 43");

// Field layout from the least significant bit: opcode 6, A 8, C 9, B 9; Bx = B:C (18 bits).
constexpr int kSizeOp = 6, kSizeA = 8, kSizeB = 9, kSizeC = 9, kSizeBx = 18;
constexpr int kPosOp = 0, kPosA = 6, kPosC = 14, kPosB = 23, kPosBx = 14;
constexpr int kMaxArgA = (1 << kSizeA) - 1;
constexpr int kMaxArgB = (1 << kSizeB) - 1;
constexpr int kMaxArgC = (1 << kSizeC) - 1;
constexpr int kMaxArgBx = (1 << kSizeBx) - 1;
constexpr int kMaxArgSBx = kMaxArgBx >> 1;  // 131071
constexpr int kNoJump = -1;                 // end of a pending jump list
constexpr int kBitRK = 1 << (kSizeB - 1);   // 256: the operand names a constant
constexpr int kMaxIndexRK = kBitRK - 1;     // 255
constexpr int kFieldsPerFlush = 50;         // SETLIST block size

constexpr OpCode opcodeOf(Instruction i) { return static_cast<OpCode>((i >> kPosOp) & ((1u << kSizeOp) - 1)); }
constexpr int argA(Instruction i) { return static_cast<int>((i >> kPosA) & ((1u << kSizeA) - 1)); }
constexpr int argB(Instruction i) { return static_cast<int>((i >> kPosB) & ((1u << kSizeB) - 1)); }
constexpr int argC(Instruction i) { return static_cast<int>((i >> kPosC) & ((1u << kSizeC) - 1)); }
constexpr int argBx(Instruction i) { return static_cast<int>((i >> kPosBx) & ((1u << kSizeBx) - 1)); }
constexpr int argSBx(Instruction i) { return argBx(i) - kMaxArgSBx; }

constexpr Instruction setField(Instruction i, int value, int pos, int size) {
    const Instruction mask = ((1u << size) - 1) << pos;
    return (i & ~mask) | ((static_cast<Instruction>(value) << pos) & mask);
}
inline void setOpcode(Instruction &i, OpCode o) { i = setField(i, o, kPosOp, kSizeOp); }
inline void setArgA(Instruction &i, int v) { i = setField(i, v, kPosA, kSizeA); }
inline void setArgB(Instruction &i, int v) { i = setField(i, v, kPosB, kSizeB); }
inline void setArgC(Instruction &i, int v) { i = setField(i, v, kPosC, kSizeC); }
inline void setArgBx(Instruction &i, int v) { i = setField(i, v, kPosBx, kSizeBx); }
inline void setArgSBx(Instruction &i, int v) { setArgBx(i, v + kMaxArgSBx); }

constexpr Instruction encodeABC(OpCode o, int a, int b, int c) {
    return static_cast<Instruction>(o) << kPosOp | static_cast<Instruction>(a) << kPosA |
           static_cast<Instruction>(b) << kPosB | static_cast<Instruction>(c) << kPosC;
}
constexpr Instruction encodeABx(OpCode o, int a, int bx) {
    return static_cast<Instruction>(o) << kPosOp | static_cast<Instruction>(a) << kPosA |
           static_cast<Instruction>(bx) << kPosBx;
}
static_assert(encodeABx(OP_JMP, 0, kNoJump + kMaxArgSBx) == 0x7FFF8016u, "pending jump word");

constexpr bool isConstantOperand(int x) { return (x & kBitRK) != 0; }
constexpr int constantIndexOf(int x) { return x & ~kBitRK; }
constexpr int constantOperand(int k) { return k | kBitRK; }

// Operand formats and uses, as the mode bytes encode them.
enum OpFormat { kFormatABC = 0, kFormatABx = 1, kFormatAsBx = 2 };
enum OpArgUse { kArgUnused = 0, kArgNumber = 1, kArgRegOrJump = 2, kArgRegOrConst = 3 };

// The words of the rows of compiler/opcodes.def.
namespace opcode_words {
constexpr OpFormat ABC = kFormatABC, ABx = kFormatABx, AsBx = kFormatAsBx;
constexpr bool SetsA = true, KeepsA = false, Test = true, NoTest = false;
constexpr OpArgUse Unused = kArgUnused, Number = kArgNumber, Register = kArgRegOrJump,
                   Offset = kArgRegOrJump, RK = kArgRegOrConst, Constant = kArgRegOrConst;
}  // namespace opcode_words

// The mode byte: format in bits 0-1, use of C in bits 2-3, use of B in bits 4-5, bit 6 set when
// the instruction writes register A, bit 7 when it is a test followed by a JMP it may skip. The
// code generator and the verifier read it; stored chunks do not contain it.
constexpr uint8_t opcodeMode(OpFormat format, bool sets_a, OpArgUse b, OpArgUse c, bool test) {
    return static_cast<uint8_t>(format | c << 2 | b << 4 | sets_a << 6 | test << 7);
}

inline constexpr uint8_t kOpcodeModes[kOpcodeCount] = {
#define OPCODE(name, format, sets_a, b, c, test, meaning)                                          \
    opcodeMode(opcode_words::format, opcode_words::sets_a, opcode_words::b, opcode_words::c, \
               opcode_words::test),
#include "compiler/opcodes.def"
#undef OPCODE
};
extern const char *const kOpcodeNames[kOpcodeCount + 1];  // ended by a null entry
extern const char *const kOpcodeMeanings[kOpcodeCount];   // one line each, for listings

constexpr OpFormat opFormat(OpCode o) { return static_cast<OpFormat>(kOpcodeModes[o] & 3); }
constexpr OpArgUse opArgC(OpCode o) { return static_cast<OpArgUse>((kOpcodeModes[o] >> 2) & 3); }
constexpr OpArgUse opArgB(OpCode o) { return static_cast<OpArgUse>((kOpcodeModes[o] >> 4) & 3); }
constexpr bool opSetsA(OpCode o) { return (kOpcodeModes[o] >> 6) & 1; }
constexpr bool opIsTest(OpCode o) { return (kOpcodeModes[o] >> 7) & 1; }
