// fuzz/chunk_fuzz.cpp: a libFuzzer target for the precompiled chunk reader and the verifier of
// loaded code. Every input is loaded as a precompiled chunk; it must load or fail with a syntax
// error (or a memory error from the cap below), never crash, hang or leak. What loads is dumped
// and loaded again (a verified function must survive the round trip) and then run with the
// harmless libraries under an instruction budget, so that code the verifier lets through but the
// interpreter cannot execute safely shows up too.
//
// Two kinds of input. One starting with the ESC byte is taken as a whole chunk, header and all.
// Any other input describes the code of a main function: the harness wraps it into a well-formed
// chunk with a fixed set of constants and two nested functions, and first bends every word's
// operands into the ranges of the function, so that most inputs pass the operand checks and the
// mutations explore what the verifier accepts and the interpreter then runs. Both kinds go
// through lua_load. Build and run: see fuzz/README.md.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "compiler/opcodes.h"
#include "engine/playpen.h"
#include "fuzz/harness.h"

namespace {

constexpr size_t kMemoryCap = 32u << 20;  // a chunk and what it runs may not hold more
// The run stops after 20 000 instructions or 10 ms, whichever comes first: one
// instruction can cost much (a NEWTABLE of thousands of slots), so time is checked too. Most
// random code loops until it is stopped, so the time limit sets the pace of the fuzzer.
constexpr int kHookInterval = 10;  // instructions between two count hooks
constexpr int kBudgetHooks = 2000;
constexpr auto kTimeLimit = std::chrono::milliseconds(10);

const unsigned char kHeader[12] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 8, 0};

// ---- Chunks built around fuzzed code ----

struct ChunkBytes {
    std::string out;
    void byte(unsigned b) { out.push_back(static_cast<char>(b)); }
    void raw(const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }
    void int32(int32_t x) { raw(&x, sizeof x); }
    void word(Instruction x) { raw(&x, sizeof x); }
    void string(const char *s, size_t len) {
        int32(static_cast<int32_t>(len + 1));
        raw(s, len);
        byte(0);
    }
    void stringC(const char *s) { string(s, std::strlen(s)); }
    void noDebugInfo() {
        int32(0);  // line info
        int32(0);  // locals
        int32(0);  // upvalue names
    }
};

// The constants every built main function has: one of each kind, a few strings that name
// globals, fields and metamethods of the libraries, and numbers at the edges of the conversions.
void writeTemplateConstants(ChunkBytes &c) {
    const double numbers[] = {0.0, 1.0, -1.0, 2.5, 4294967296.0, -2147483649.0, 1e308, 0.0 / 0.0};
    const char *strings[] = {"x", "", "string", "sub", "__index", "setmetatable", "coroutine", "10", "0x10"};
    const int count = 3 + static_cast<int>(std::size(numbers) + std::size(strings));
    c.int32(count);
    c.byte(LUA_TNIL);
    c.byte(LUA_TBOOLEAN);
    c.byte(0);
    c.byte(LUA_TBOOLEAN);
    c.byte(1);
    for (double n : numbers) {
        c.byte(LUA_TNUMBER);
        c.raw(&n, sizeof n);
    }
    for (const char *s : strings) {
        c.byte(LUA_TSTRING);
        c.stringC(s);
    }
}
constexpr int kTemplateConstants = 3 + 8 + 9;

// Two nested functions: function(...) return ... end, and one with two upvalues that adds them
// (the CLOSURE of the fuzzed code supplies them with its pseudo-instructions, or fails to).
void writeTemplateChildren(ChunkBytes &c) {
    c.int32(2);
    c.int32(0);  // source: the parent's
    c.int32(1);
    c.int32(1);
    c.byte(0);                // upvalues
    c.byte(0);                // parameters
    c.byte(kVarargIsVararg);  // vararg flags
    c.byte(2);                // registers
    c.int32(2);
    c.word(encodeABC(OP_VARARG, 0, 0, 0));
    c.word(encodeABC(OP_RETURN, 0, 0, 0));
    c.int32(0);  // constants
    c.int32(0);  // children
    c.noDebugInfo();

    c.int32(0);
    c.int32(2);
    c.int32(2);
    c.byte(2);
    c.byte(0);
    c.byte(0);
    c.byte(2);
    c.int32(4);
    c.word(encodeABC(OP_GETUPVAL, 0, 0, 0));
    c.word(encodeABC(OP_GETUPVAL, 1, 1, 0));
    c.word(encodeABC(OP_ADD, 0, 0, 1));
    c.word(encodeABC(OP_RETURN, 0, 2, 0));
    c.int32(0);
    c.int32(0);
    c.noDebugInfo();
}
constexpr int kTemplateChildren = 2;

int bendOperand(int x, OpArgUse use, int max_stack) {
    switch (use) {
        case kArgUnused: return 0;
        case kArgNumber: return x;
        case kArgRegOrJump: return x % max_stack;
        case kArgRegOrConst:
            return isConstantOperand(x) ? constantOperand(constantIndexOf(x) % kTemplateConstants) : x % max_stack;
    }
    return x;
}

// Puts word x at pc into the ranges of the function: a valid opcode, registers below
// max_stack, constant and nested function indices that exist, jump targets inside the code.
Instruction bendInstruction(uint32_t x, int pc, int code_size, int max_stack) {
    const OpCode op = static_cast<OpCode>(((x >> kPosOp) & ((1u << kSizeOp) - 1)) % kOpcodeCount);
    const int a = argA(x) % max_stack;
    switch (opFormat(op)) {
        case kFormatABC:
            return encodeABC(op, a, bendOperand(argB(x), opArgB(op), max_stack),
                             bendOperand(argC(x), opArgC(op), max_stack));
        case kFormatABx: {
            int bx = argBx(x);
            if (op == OP_CLOSURE) bx %= kTemplateChildren;
            else if (opArgB(op) == kArgRegOrConst) bx %= kTemplateConstants;
            return encodeABx(op, a, bx);
        }
        case kFormatAsBx: {
            const int target = argBx(x) % code_size;
            Instruction i = encodeABx(op, a, 0);
            setArgSBx(i, target - (pc + 1));
            return i;
        }
    }
    return x;
}

// Input: one byte that is not ESC, then registers, parameters, vararg flags and upvalues of the
// main function (one byte each), then its code, 4 bytes a word; a final RETURN is added.
std::string buildChunk(const uint8_t *data, size_t size) {
    uint8_t params[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < 4 && k + 1 < size; k++) params[k] = data[k + 1];
    const int max_stack = params[0] % 250 + 1;
    const size_t skip = size < 5 ? size : 5;
    const int words = static_cast<int>((size - skip) / 4);
    const int code_size = words + 1;

    ChunkBytes c;
    c.raw(kHeader, sizeof kHeader);
    c.stringC("=fuzz");
    c.int32(0);
    c.int32(0);
    c.byte(params[3] & 3);   // upvalues
    c.byte(params[1] & 7);   // parameters
    c.byte(params[2] & 7);   // vararg flags
    c.byte(max_stack);
    c.int32(code_size);
    for (int pc = 0; pc < words; pc++) {
        uint32_t x;
        std::memcpy(&x, data + skip + 4 * static_cast<size_t>(pc), sizeof x);
        c.word(bendInstruction(x, pc, code_size, max_stack));
    }
    c.word(encodeABC(OP_RETURN, 0, 1, 0));
    writeTemplateConstants(c);
    writeTemplateChildren(c);
    c.noDebugInfo();
    return c.out;
}

// ---- The run ----

struct Pieces {
    const char *data;
    size_t size;  // bytes not handed out yet
    size_t step;  // bytes per piece
};

// Hands out the input in pieces of step bytes, so that reads across piece boundaries are
// fuzzed too.
const char *pieceReader(lua_State *, void *ud, size_t *size) {
    Pieces *p = static_cast<Pieces *>(ud);
    if (p->size == 0) return nullptr;
    const char *piece = p->data;
    *size = p->size < p->step ? p->size : p->step;
    p->data += *size;
    p->size -= *size;
    return piece;
}

int appendWriter(lua_State *, const void *p, size_t size, void *ud) {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
    return 0;
}

int loadBytes(lua_State *L, const char *data, size_t size, size_t step) {
    Pieces pieces{data, size, step};
    return lua_load(L, pieceReader, &pieces, "=fuzz");
}

void checkLoadStatus(lua_State *L, int status) {
    if (status == 0) return;
    // A count too large for any block ("memory allocation error: block too big") is a run-time
    // error of the memory manager; everything else the reader finds is a syntax error.
    if (status != LUA_ERRSYNTAX && status != LUA_ERRMEM && status != LUA_ERRRUN) {
        std::fprintf(stderr, "unexpected load status %d: %s\n", status, lua_tostring(L, -1));
        std::abort();
    }
    if (lua_type(L, -1) != LUA_TSTRING) {
        std::fprintf(stderr, "load status %d without a message string\n", status);
        std::abort();
    }
}

// Only libraries that cannot touch files, processes or the environment; the loaders of the
// base library go too, so that a chunk cannot read files either.
void openHarmlessLibraries(lua_State *L) {
    const lua_CFunction openers[] = {luaopen_base, luaopen_table, luaopen_string, luaopen_math};
    for (lua_CFunction open : openers) {
        lua_pushcfunction(L, open);
        if (lua_pcall(L, 0, 0, 0) != 0) std::abort();
    }
    for (const char *name : {"dofile", "loadfile", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string chunk = size > 0 && data[0] == kHeader[0]
                                  ? std::string(reinterpret_cast<const char *>(data), size)
                                  : buildChunk(data, size);

    fuzz::Counter counter{kMemoryCap};
    lua_State *L = lua_newstate(fuzz::countingAlloc, &counter);
    if (L == nullptr) return 0;
    lua_pushcfunction(L, [](lua_State *S) {
        openHarmlessLibraries(S);
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) != 0) {  // only the memory cap can make this fail
        lua_close(L);
        return 0;
    }

    // The piece size follows the input length: 1 to 64 bytes, or all at once.
    const size_t step = size % 65 == 0 ? chunk.size() : size % 65;
    int status = loadBytes(L, chunk.data(), chunk.size(), step);
    checkLoadStatus(L, status);
    if (status == 0) {
        // A loaded function dumps, and its dump loads again.
        std::string again;
        if (lua_dump(L, appendWriter, &again) != 0) {
            std::fprintf(stderr, "a loaded function does not dump\n");
            std::abort();
        }
        status = loadBytes(L, again.data(), again.size(), again.size());
        if (status == LUA_ERRSYNTAX) {
            std::fprintf(stderr, "the dump of a loaded function does not load: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        checkLoadStatus(L, status);
        lua_pop(L, 1);

        fuzz::g_budget = kBudgetHooks;
        fuzz::g_deadline = std::chrono::steady_clock::now() + kTimeLimit;
        lua_sethook(L, fuzz::countHook, LUA_MASKCOUNT, kHookInterval);
        lua_pcall(L, 0, 0, 0);  // any error is fine; a crash is not
        lua_sethook(L, nullptr, 0, 0);
    }
    lua_close(L);
    if (counter.live != 0) {
        std::fprintf(stderr, "%zu bytes not returned\n", counter.live);
        std::abort();
    }
    return 0;
}
