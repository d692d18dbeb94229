// compiler/opcodes.cpp: the name and meaning tables of the instruction set, and the check that
// the mode bytes computed from compiler/opcodes.def are the fixed ones.
#include "compiler/opcodes.h"

namespace {

// The mode bytes of the instruction set, in opcode order. They are part of the instruction
// set's definition (the verifier of loaded chunks relies on them), so a change to a row of
// opcodes.def that alters one must be deliberate.
constexpr uint8_t kFixedModes[kOpcodeCount] = {
    0x60, 0x71, 0x54, 0x60, 0x50, 0x71, 0x6C, 0x31, 0x10, 0x3C, 0x54, 0x6C, 0x7C, 0x7C, 0x7C,
    0x7C, 0x7C, 0x7C, 0x60, 0x60, 0x60, 0x68, 0x22, 0xBC, 0xBC, 0xBC, 0xE4, 0xE4, 0x54, 0x54,
    0x10, 0x62, 0x62, 0x84, 0x14, 0x00, 0x51, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x60, 0x50,
};

constexpr bool modesAreFixed() {
    for (int o = 0; o < kOpcodeCount; o++)
        if (kOpcodeModes[o] != kFixedModes[o]) return false;
    return true;
}
static_assert(modesAreFixed(), "the rows of opcodes.def give the fixed mode bytes");

}  // namespace

const char *const kOpcodeNames[kOpcodeCount + 1] = {
#define OPCODE(name, ...) #name,
#include "compiler/opcodes.def"
#undef OPCODE
    nullptr};

const char *const kOpcodeMeanings[kOpcodeCount] = {
#define OPCODE(name, format, sets_a, b, c, test, meaning) meaning,
#include "compiler/opcodes.def"
#undef OPCODE
};
