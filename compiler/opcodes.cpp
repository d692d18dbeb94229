// compiler/opcodes.cpp: the mode-byte and name tables of the instruction set.
#include "compiler/opcodes.h"

const uint8_t kOpcodeModes[kOpcodeCount] = {
#define OPCODE(name, mode) mode,
#include "compiler/opcodes.def"
#undef OPCODE
};

const char *const kOpcodeNames[kOpcodeCount + 1] = {
#define OPCODE(name, mode) #name,
#include "compiler/opcodes.def"
#undef OPCODE
    nullptr};
