// tests/api/debug_test.cpp: the verifier of loaded code on hand-built prototypes, and the debug
// interface (lua_getstack, lua_getinfo, lua_getlocal / lua_setlocal, hooks) on native and script
// frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "compiler/opcodes.h"
#include "engine/playpen.h"
#include "runtime/debug.h"

namespace {

// ---- Verifier ----

// A prototype whose vectors live in the builder. The verifier reads only the fields, so no
// interpreter state is needed; a string constant only needs the string tag.
struct ProtoBuilder {
    // The vectors own the storage and the prototype only borrows it, so the builder must outlive
    // each use of proto, and a vector that has grown may leave proto pointing at freed memory
    // until build() runs again.
    std::vector<Instruction> code;
    std::vector<Value> constants;
    std::vector<Prototype *> children;
    std::vector<int> lines;
    // Zero-initialised: no parameters, no upvalues and no vararg flags, so a case sets just the
    // fields it is about.
    Prototype proto{};

    // Four registers and one number constant are the baseline the operands below are measured
    // against: registers 0 to 3 and constant 0 are valid, while register 4 and constant 1 are the
    // first ones out of range.
    ProtoBuilder() {
        proto.max_stack = 4;
        addNumber(1);
    }
    void addNumber(double n) {
        Value v{};
        setNumber(&v, n);
        constants.push_back(v);
    }
    // The constructor has already added a number, so the first string added gets index 1.
    void addString() {
        Value v{};
        v.tag = LUA_TSTRING;
        v.payload.obj = nullptr;  // never dereferenced by the verifier
        constants.push_back(v);
    }
    // Points the prototype at the current contents of the vectors and takes their sizes. It may be
    // called repeatedly; call it after the last change that adds or removes elements.
    Prototype *build() {
        proto.code = code.data();
        proto.code_size = static_cast<int>(code.size());
        proto.constants = constants.data();
        proto.constants_size = static_cast<int>(constants.size());
        proto.children = children.data();
        proto.children_size = static_cast<int>(children.size());
        // No lines means a null pointer with size 0, which the verifier accepts as code without
        // line information. A single entry for two instructions is the mismatch that one case
        // below tests.
        proto.line_info = lines.empty() ? nullptr : lines.data();
        proto.line_info_size = static_cast<int>(lines.size());
        return &proto;
    }
};

constexpr Instruction abc(OpCode o, int a, int b, int c) { return encodeABC(o, a, b, c); }
constexpr Instruction abx(OpCode o, int a, int bx) { return encodeABx(o, a, bx); }
// The signed offset is stored with kMaxArgSBx added, so that negative jumps fit the unsigned
// field. Offsets count from the following instruction: at word 0, offset 0 goes to word 1, -1 to
// the jump itself and -2 to before the code.
constexpr Instruction asbx(OpCode o, int a, int sbx) { return encodeABx(o, a, sbx + kMaxArgSBx); }
// B is the number of returned values plus one, so B = 1 returns nothing and reads no register, and
// B = 0 returns everything up to the top.
constexpr Instruction kReturn = abc(OP_RETURN, 0, 1, 0);

// One row of the table: setup fills a fresh builder, accepted is the expected verdict, and name is
// what a failure prints.
struct VerifierCase {
    const char *name;
    bool accepted;
    std::function<void(ProtoBuilder &)> setup;
};

// A child prototype with the given number of upvalues (valid on its own).
struct Child {
    ProtoBuilder b;
    // The upvalue count is what matters to the parent: its CLOSURE must be followed by that many
    // pseudo-words. The body is a lone RETURN, and the caller still has to call build().
    explicit Child(int nups) {
        b.proto.nups = static_cast<uint8_t>(nups);
        b.code = {kReturn};
    }
};

TEST(Verifier, AcceptsWellFormedCodeAndRejectsEachBadOperand) {
    // Static, so that the captureless lambdas below can name them and so that their vectors stay
    // alive while a parent prototype points at them.
    static Child child0(0), child1(1), child2(2);
    const std::vector<VerifierCase> cases = {
        // Accepted shapes, as the code generator produces them.
        {"plain return", true, [](ProtoBuilder &b) { b.code = {kReturn}; }},
        {"constant load and arithmetic", true,
         [](ProtoBuilder &b) { b.code = {abx(OP_LOADK, 0, 0), abc(OP_ADD, 1, 0, constantOperand(0)), kReturn}; }},
        {"test and jump", true,
         [](ProtoBuilder &b) { b.code = {abc(OP_EQ, 0, 0, 1), asbx(OP_JMP, 0, 1), abc(OP_LOADNIL, 0, 1, 0), kReturn}; }},
        {"numeric for", true, [](ProtoBuilder &b) {
             // Registers 0 to 2 hold the loop's control values and register 3, the last one, its
             // visible variable. FORPREP at word 3 goes to FORLOOP at word 4, and FORLOOP's offset
             // -1 leads back to itself: a loop with an empty body.
             b.code = {abx(OP_LOADK, 0, 0), abx(OP_LOADK, 1, 0), abx(OP_LOADK, 2, 0), asbx(OP_FORPREP, 0, 0),
                       asbx(OP_FORLOOP, 0, -1), kReturn};
         }},
        {"generic for", true, [](ProtoBuilder &b) {
             // With A = 0 the iterator call is set up in registers 3 to 5, so six registers are
             // the least that will do; the case with five is refused further down. The closing JMP
             // at word 2 goes back to TFORLOOP at word 1.
             b.proto.max_stack = 6;
             b.code = {asbx(OP_JMP, 0, 0), abc(OP_TFORLOOP, 0, 0, 1), asbx(OP_JMP, 0, -2), kReturn};
         }},
        {"setlist with block word, jumped over", true, [](ProtoBuilder &b) {
             // C = 0 in SETLIST means that the next word, 600, is a block number and not an
             // instruction. The jumps at words 1 and 4 both land on the SETLIST at word 2, so
             // neither touches word 3.
             b.code = {abc(OP_NEWTABLE, 0, 1, 0), asbx(OP_JMP, 0, 0), abc(OP_SETLIST, 0, 1, 0), 600,
                       asbx(OP_JMP, 0, -3), kReturn};
         }},
        {"open call feeding a call", true,
         [](ProtoBuilder &b) { b.code = {abc(OP_CALL, 1, 1, 0), abc(OP_CALL, 0, 0, 2), kReturn}; }},
        {"open vararg feeding return", true, [](ProtoBuilder &b) {
             // B = 0 makes VARARG open: it sets the top according to how many values there are.
             // The RETURN with B = 0 right behind it uses that top, which is the pairing the
             // verifier wants.
             b.proto.vararg_flags = kVarargIsVararg;
             b.code = {abc(OP_VARARG, 0, 0, 0), abc(OP_RETURN, 0, 0, 0)};
         }},
        {"closure with local and upvalue pseudo-words", true, [](ProtoBuilder &b) {
             // The enclosing function needs an upvalue of its own, because the second pseudo-word
             // hands its upvalue 0 on to the child. The first pseudo-word shares register 1;
             // child2 has two upvalues, hence two words.
             b.proto.nups = 1;
             b.children = {child2.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 0), abc(OP_MOVE, 0, 1, 0), abc(OP_GETUPVAL, 0, 0, 0), kReturn};
         }},
        {"bitwise operations", true, [](ProtoBuilder &b) {
             b.code = {abc(OP_BITAND, 0, 1, constantOperand(0)), abc(OP_BITNOT, 1, 0, 0), kReturn};
         }},
        {"largest register count", true, [](ProtoBuilder &b) {
             // 250 is the upper limit itself and 249 the last register under it; the case with 251
             // below covers the other side of the boundary.
             b.proto.max_stack = 250;
             b.code = {abc(OP_MOVE, 249, 0, 0), kReturn};
         }},

        // Prototype shape.
        {"empty code", false, [](ProtoBuilder &b) { b.code = {}; }},
        {"last instruction not RETURN", false, [](ProtoBuilder &b) { b.code = {abc(OP_MOVE, 0, 1, 0)}; }},
        {"max_stack above 250", false, [](ProtoBuilder &b) { b.proto.max_stack = 251; b.code = {kReturn}; }},
        {"more parameters than registers", false, [](ProtoBuilder &b) {
             b.proto.num_params = 5;
             b.code = {kReturn};
         }},
        {"arg parameter beyond the registers", false, [](ProtoBuilder &b) {
             // Four parameters alone would fill registers 0 to 3 exactly. The arg table needs one
             // more slot after them, which would be register 4.
             b.proto.num_params = 4;
             b.proto.vararg_flags = kVarargHasArg | kVarargIsVararg;
             b.code = {kReturn};
         }},
        {"needs-arg without has-arg", false, [](ProtoBuilder &b) {
             b.proto.vararg_flags = kVarargIsVararg | kVarargNeedsArg;
             b.code = {kReturn};
         }},
        {"more upvalue names than upvalues", false, [](ProtoBuilder &b) {
             b.proto.upvalue_names_size = 1;
             b.code = {kReturn};
         }},
        {"line info of the wrong size", false, [](ProtoBuilder &b) {
             // Two instructions but one line entry, so looking up the line of the second would
             // read past the vector.
             b.code = {abc(OP_MOVE, 0, 1, 0), kReturn};
             b.lines = {1};
         }},

        // Operands.
        {"opcode 44", false, [](ProtoBuilder &b) { b.code = {44, kReturn}; }},
        {"opcode 63", false, [](ProtoBuilder &b) { b.code = {63 | (1u << kPosA), kReturn}; }},
        {"A beyond the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_MOVE, 4, 0, 0), kReturn}; }},
        {"register B beyond the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_MOVE, 0, 4, 0), kReturn}; }},
        {"unused operand not zero", false, [](ProtoBuilder &b) { b.code = {abc(OP_MOVE, 0, 1, 1), kReturn}; }},
        {"RK constant beyond the constants", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_ADD, 0, constantOperand(1), 0), kReturn}; }},
        {"RK register beyond the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_SUB, 0, 0, 200), kReturn}; }},
        {"LOADK beyond the constants", false, [](ProtoBuilder &b) { b.code = {abx(OP_LOADK, 0, 1), kReturn}; }},
        {"GETGLOBAL of a number constant", false, [](ProtoBuilder &b) { b.code = {abx(OP_GETGLOBAL, 0, 0), kReturn}; }},
        {"SETGLOBAL of a string constant", true, [](ProtoBuilder &b) {
             // The string becomes constant 1 and is accepted as a global's name. In the case
             // above, the operand names constant 0, which exists but is a number, so the
             // constant's type is checked as well as its index.
             b.addString();
             b.code = {abx(OP_SETGLOBAL, 0, 1), kReturn};
         }},
        {"GETUPVAL beyond the upvalues", false, [](ProtoBuilder &b) {
             // One upvalue makes index 0 the only valid one, so B = 1 is the first index out of
             // range.
             b.proto.nups = 1;
             b.code = {abc(OP_GETUPVAL, 0, 1, 0), kReturn};
         }},
        {"SETUPVAL without upvalues", false, [](ProtoBuilder &b) { b.code = {abc(OP_SETUPVAL, 0, 0, 0), kReturn}; }},
        {"SELF writing past the registers", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_SELF, 3, 0, constantOperand(0)), kReturn}; }},
        {"CONCAT of one operand", false, [](ProtoBuilder &b) { b.code = {abc(OP_CONCAT, 0, 1, 1), kReturn}; }},

        // Jumps and skips.
        {"jump before the code", false, [](ProtoBuilder &b) { b.code = {asbx(OP_JMP, 0, -2), kReturn}; }},
        {"jump past the code", false, [](ProtoBuilder &b) { b.code = {asbx(OP_JMP, 0, 1), kReturn}; }},
        {"jump onto a SETLIST block word", false, [](ProtoBuilder &b) {
             // The jump at word 0 with offset 1 lands on word 2, the 600, which would then be
             // executed as an instruction although it is data.
             b.code = {asbx(OP_JMP, 0, 1), abc(OP_SETLIST, 0, 1, 0), 600, kReturn};
         }},
        {"block word that looks like an open SETLIST, jumped over", true, [](ProtoBuilder &b) {
             // Word 2 is the block number of the SETLIST at word 1, even though it would decode as
             // an open SETLIST itself. The target, word 3, is therefore a real instruction;
             // looking only at the word before the target would wrongly take it for data.
             b.code = {asbx(OP_JMP, 0, 2), abc(OP_SETLIST, 0, 1, 0), abc(OP_SETLIST, 0, 1, 0), kReturn};
         }},
        // Regression: long runs of words like an open SETLIST made every jump check scan the
        // whole run (quadratic loading time for crafted chunks); compiled code has none.
        {"jump behind a long run of open SETLIST words", false, [](ProtoBuilder &b) {
             // Read from the start, words 1 and 3 are instructions and words 2 and 4 their block
             // numbers, so the target, word 5, is a real RETURN. The case is refused for the
             // length of the run before the target; the run of two in the case above is still
             // accepted.
             b.code = {asbx(OP_JMP, 0, 4), abc(OP_SETLIST, 0, 1, 0), abc(OP_SETLIST, 0, 1, 0),
                       abc(OP_SETLIST, 0, 1, 0), abc(OP_SETLIST, 0, 1, 0), kReturn};
         }},
        {"block word that is the last word", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_SETLIST, 0, 1, 0), kReturn}; }},
        {"FORLOOP with its variable past the registers", false,
         [](ProtoBuilder &b) { b.code = {asbx(OP_FORLOOP, 1, -1), kReturn}; }},
        {"FORPREP past the code", false, [](ProtoBuilder &b) { b.code = {asbx(OP_FORPREP, 0, 5), kReturn}; }},
        {"test not followed by JMP", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_TEST, 0, 0, 1), abc(OP_MOVE, 0, 1, 0), kReturn}; }},
        {"test whose skip leaves the code", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_LT, 0, 0, 1), asbx(OP_JMP, 0, -1)}; }},
        {"LOADBOOL skipping past the code", false, [](ProtoBuilder &b) { b.code = {abc(OP_LOADBOOL, 0, 1, 1), kReturn}; }},
        {"LOADBOOL skip onto a block word", false, [](ProtoBuilder &b) {
             // A nonzero C makes LOADBOOL skip one word: from word 0 it passes over the SETLIST
             // and lands on its block number at word 2.
             b.code = {abc(OP_LOADBOOL, 0, 1, 1), abc(OP_SETLIST, 0, 1, 0), 600, kReturn};
         }},
        {"LOADBOOL with C = 2 skipping onto a block word", false, [](ProtoBuilder &b) {
             // The same landing place with C = 2. A check that compared C with 1 instead of with 0
             // would miss this skip.
             b.code = {abc(OP_LOADBOOL, 0, 1, 2), abc(OP_SETLIST, 0, 1, 0), 600, kReturn};
         }},

        // Calls, returns, lists.
        {"CALL arguments past the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_CALL, 2, 3, 1), kReturn}; }},
        {"CALL results past the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_CALL, 2, 1, 4), kReturn}; }},
        {"open CALL not consumed", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_CALL, 0, 1, 0), abc(OP_MOVE, 0, 1, 0), kReturn}; }},
        {"open CALL feeding a fixed CALL", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_CALL, 1, 1, 0), abc(OP_CALL, 0, 2, 1), kReturn}; }},
        {"RETURN past the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_RETURN, 3, 3, 0)}; }},
        {"SETLIST past the registers", false, [](ProtoBuilder &b) { b.code = {abc(OP_SETLIST, 0, 4, 1), kReturn}; }},
        {"TFORLOOP without results", false, [](ProtoBuilder &b) {
             // C is the number of loop variables to fill, and 0 is refused. Six registers keep the
             // call slots valid, so that the count is the one thing wrong here.
             b.proto.max_stack = 6;
             b.code = {abc(OP_TFORLOOP, 0, 0, 0), asbx(OP_JMP, 0, -2), kReturn};
         }},
        {"TFORLOOP results past the registers", false, [](ProtoBuilder &b) {
             // Four results would go to registers 3 to 6, and the last register is 5.
             b.proto.max_stack = 6;
             b.code = {abc(OP_TFORLOOP, 0, 0, 4), asbx(OP_JMP, 0, -2), kReturn};
         }},
        {"TFORLOOP call slots past the registers", false, [](ProtoBuilder &b) {
             // One result fits in register 3, but the call itself needs registers 3 to 5 and the
             // frame ends at 4.
             b.proto.max_stack = 5;
             b.code = {abc(OP_TFORLOOP, 0, 0, 1), asbx(OP_JMP, 0, -2), kReturn};
         }},
        {"VARARG in a fixed-argument function", false,
         [](ProtoBuilder &b) { b.code = {abc(OP_VARARG, 0, 2, 0), kReturn}; }},
        {"VARARG with the arg table", false, [](ProtoBuilder &b) {
             // B = 2 asks for one value, which fits. What is refused is the combination of flags:
             // a function that collects its extra arguments in the arg table may not use VARARG.
             b.proto.vararg_flags = kVarargHasArg | kVarargIsVararg | kVarargNeedsArg;
             b.code = {abc(OP_VARARG, 0, 2, 0), kReturn};
         }},
        {"VARARG past the registers", false, [](ProtoBuilder &b) {
             // B = 4 asks for three values, in registers 2 to 4, one more than the frame has.
             b.proto.vararg_flags = kVarargIsVararg;
             b.code = {abc(OP_VARARG, 2, 4, 0), kReturn};
         }},
        {"open VARARG not consumed", false, [](ProtoBuilder &b) {
             // The RETURN that follows has B = 1, a fixed count, so it does not use the top that
             // the open VARARG leaves behind.
             b.proto.vararg_flags = kVarargIsVararg;
             b.code = {abc(OP_VARARG, 0, 0, 0), kReturn};
         }},

        // Closures.
        {"CLOSURE beyond the nested prototypes", false, [](ProtoBuilder &b) {
             // A single child has index 0, so Bx = 1 is the first index past the end.
             b.children = {child0.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 1), kReturn};
         }},
        {"CLOSURE without its pseudo-words", false, [](ProtoBuilder &b) {
             // Two upvalues need two pseudo-words. After the MOVE, the RETURN stands where the
             // second one should be.
             b.children = {child2.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 0), abc(OP_MOVE, 0, 1, 0), kReturn};
         }},
        {"CLOSURE pseudo-words running off the code", false, [](ProtoBuilder &b) {
             b.children = {child1.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 0)};
         }},
        {"CLOSURE pseudo-word of another opcode", false, [](ProtoBuilder &b) {
             // The word is a well-formed instruction, but only MOVE and GETUPVAL can say where a
             // captured variable comes from.
             b.children = {child1.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 0), abc(OP_LOADNIL, 0, 1, 0), kReturn};
         }},
        {"CLOSURE sharing a register past the frame", false, [](ProtoBuilder &b) {
             b.children = {child1.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 0), abc(OP_MOVE, 0, 9, 0), kReturn};
         }},
        {"CLOSURE sharing an upvalue it does not have", false, [](ProtoBuilder &b) {
             // The parent's own upvalue count is still 0, so there is no upvalue 0 to hand on.
             b.children = {child1.b.build()};
             b.code = {abx(OP_CLOSURE, 0, 0), abc(OP_GETUPVAL, 0, 0, 0), kReturn};
         }},
    };
    for (const auto &c : cases) {
        // A new builder for each case, so fields set by one row cannot leak into the next. EXPECT
        // instead of ASSERT lets the remaining rows run after a mismatch.
        ProtoBuilder b;
        c.setup(b);
        EXPECT_EQ(verifyFunction(b.build()), c.accepted) << c.name;
    }
}

TEST(Verifier, ChecksNestedPrototypes) {
    // The child reads register 7 of four, while the parent is well formed. That separates the two
    // entry points: verifyFunction judges one prototype, verifyPrototype the whole tree.
    ProtoBuilder bad;
    bad.code = {abc(OP_MOVE, 0, 7, 0), kReturn};
    ProtoBuilder parent;
    parent.children = {bad.build()};
    parent.code = {abx(OP_CLOSURE, 0, 0), kReturn};
    EXPECT_TRUE(verifyFunction(parent.build()));  // the child is checked on its own
    EXPECT_FALSE(verifyPrototype(parent.build()));
    // The word is replaced in place, so the child's code pointer still holds and the child need
    // not be built again.
    bad.code[0] = abc(OP_MOVE, 0, 1, 0);
    EXPECT_TRUE(verifyPrototype(parent.build()));
}

// Everything the compiler produces must pass: compile every script of the test tree (and a few
// constructs they may not contain) and verify the whole prototype tree.
TEST(Verifier, AcceptsAllCompiledCode) {
    // No libraries are opened: the snippets and files are compiled and verified here but not run,
    // so undefined globals such as f do no harm.
    lua_State *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    const char *const snippets[] = {
        "local t = {1, 2, 3, n = 4, [10] = 5, f(), ...}",
        "for i = 1, 10, 2 do local x = i end for k, v in pairs({}) do break end",
        "local a, b, c = ...; return a and b or c, not a, #b, a .. b .. c, -a, ~a, a & b | c ^^ a << 1 >> 2",
        "while true do if x then break 1 elseif y then continue end end repeat local z until z",
        "local function f(...) local arg = ... return select('#', ...), f(...) end return f(1)",
        "local function g(a, ...) return arg end",
        "local up = 1 local function h() up = up + 1 return function() return up end end",
        "local o = {} function o:m(x) return self, x end return o:m(1)",
        "local q = do return 1 end",
        "local t = {} t.a, t.b = 1, 2 local x, y = t.a, t.b x, y = y, x",
    };
    for (const char *src : snippets) {
        ASSERT_EQ(luaL_loadstring(L, src), 0) << src << ": " << lua_tostring(L, -1);
        // Loading leaves a closure on the top of the stack, and its prototype is the root of the
        // tree. The closure is popped only after the check, because it keeps the prototype
        // reachable.
        EXPECT_TRUE(verifyPrototype(asClosure(L->top - 1)->script.proto)) << src;
        lua_pop(L, 1);
    }
    // Going up twice from this source file, in tests/api, gives the tests directory. The source
    // tree therefore has to be present at run time.
    const auto tests_dir = std::filesystem::path(__FILE__).parent_path().parent_path();
    int files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(tests_dir)) {
        if (entry.path().extension() != ".lua") continue;
        if (luaL_loadfile(L, entry.path().c_str()) != 0) {
            lua_pop(L, 1);  // scripts that test compile errors
            continue;
        }
        EXPECT_TRUE(verifyPrototype(asClosure(L->top - 1)->script.proto)) << entry.path();
        lua_pop(L, 1);
        files++;
    }
    // Without this, a wrong directory or a loader that refuses every file would let the test pass
    // without verifying a single script.
    EXPECT_GT(files, 0);
    lua_close(L);
}

// Whatever the verifier accepts must run without reaching outside the frame, the constants,
// the upvalues or the code (a sanitizer build turns any such access into a failure). Compiled
// functions get random instruction words, biased towards the edges of their operand ranges;
// accepted ones run under an instruction budget in a state without libraries and with a
// memory cap.
struct CappedHeap {
    // Bytes currently held by the state. It must stay exact, because the cap is computed from it.
    size_t used = 0;
    // Follows the allocator contract of lua_newstate: nsize 0 frees, a null ptr with osize 0
    // allocates, and anything else resizes. A null result for a nonzero size reports failure and
    // leaves the old block as it was.
    static void *allocate(void *ud, void *ptr, size_t osize, size_t nsize) {
        auto *heap = static_cast<CappedHeap *>(ud);
        if (nsize == 0) {
            std::free(ptr);
            heap->used -= osize;
            return nullptr;
        }
        // Only growth is measured against the 64 MiB cap, so a shrinking request is not refused
        // here. Testing nsize > osize first also keeps the unsigned subtraction from wrapping
        // around.
        if (nsize > osize && heap->used + (nsize - osize) > (size_t{64} << 20)) return nullptr;
        void *block = std::realloc(ptr, nsize);
        // Counted only on success: after a failed realloc the old block is still allocated with
        // its old size.
        if (block != nullptr) heap->used = heap->used - osize + nsize;
        return block;
    }
};

TEST(Verifier, AcceptedMutantsRunSafely) {
    // Between them these use loops, varargs, upvalues, nested closures, methods, a generic for and
    // bitwise operators, so the edits start from many different instruction shapes.
    const char *const sources[] = {
        "local t = {1, 2, 3, x = 'a'} local s = 0 for i = 1, #t do s = s + t[i] end return s .. t.x",
        "local function f(a, ...) local n = select('#', ...) return a, n, ... end return f(1, 2, 3)",
        "local u = 0 local function g() u = u + 1 return function() return u end end return g()()",
        "local o = {v = 1} function o:m(k) return self.v + k end for k, v in next, o do end return o:m(2)",
        "local a, b = 1, 2 while a < 10 do a = a * 2 if a > 5 then break end end return a & b, ~a, a << b",
    };
    // The fixed seed repeats the same sequence of mutants with the same standard library, so the
    // round number in a failure message is enough to find the case again.
    std::mt19937 rng(20261220);
    // Both ends are included, which is why the calls below can use a size itself as the bound to
    // produce an index one past the end.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 4000; round++) {
        // A new heap and state for each round, so one mutant's damage or memory use cannot
        // influence the next. The heap is declared first because the state uses it until
        // lua_close.
        CappedHeap heap;
        lua_State *L = lua_newstate(CappedHeap::allocate, &heap);
        ASSERT_NE(L, nullptr);
        const char *src = sources[round % (sizeof sources / sizeof sources[0])];
        ASSERT_EQ(luaL_loadstring(L, src), 0) << src;
        Prototype *p = asClosure(L->top - 1)->script.proto;
        // When the main function has children, about one round in four damages a nested prototype
        // instead of the main one.
        if (p->children_size > 0 && pick(0, 3) == 0) p = p->children[pick(0, p->children_size - 1)];
        // The vectors must be freed with their real sizes, whatever the damage below.
        const int real_constants = p->constants_size, real_children = p->children_size;
        // Captures by reference and so works on whichever prototype was chosen. Rejected and
        // accepted rounds both have to end through it, because lua_close alone would free the
        // vectors using the damaged counts.
        auto close = [&] {
            p->constants_size = real_constants;
            p->children_size = real_children;
            lua_close(L);
        };
        // Sometimes the prototype itself is damaged (the main function's upvalue count stays:
        // its closure already exists; a nested function's closure is made from its count).
        {
            // One kind of damage at most per round; values 6 to 9 do nothing, so at least four
            // rounds in ten go on with an intact header and depend on the edits below.
            const int r = pick(0, 9);
            // The register count can only shrink, which leaves code that names registers outside
            // its frame unless the verifier catches it.
            if (r == 0) p->max_stack = static_cast<uint8_t>(pick(0, p->max_stack));
            if (r == 1) p->num_params = static_cast<uint8_t>(pick(0, p->max_stack + 1));
            if (r == 2) p->vararg_flags = static_cast<uint8_t>(pick(0, 7));
            if (r == 3 && p->children_size > 0) p->children[0]->nups = static_cast<uint8_t>(pick(0, 3));
            // This count and the next are only ever lowered, so they cannot claim entries beyond
            // the real vectors, where even the verifier would read foreign memory.
            if (r == 4) p->constants_size = pick(0, p->constants_size);
            if (r == 5) p->children_size = pick(0, p->children_size);
        }
        // Zero edits is a possible draw. Such a round may run the compiled code unchanged.
        const int edits = pick(0, 3);
        for (int e = 0; e < edits; e++) {
            Instruction &w = p->code[pick(0, p->code_size - 1)];
            // One edit in five flips a single bit of the existing word; the others write a
            // completely new instruction.
            if (pick(0, 4) == 0) {
                w ^= 1u << pick(0, 31);  // a damaged bit
                continue;
            }
            const int m = p->max_stack;
            const OpCode op = static_cast<OpCode>(pick(0, kOpcodeCount - 1));
            // With m registers the valid ones are 0 to m - 1, so drawing up to m + 1 gives mostly
            // usable operands and two just past the edge. For m = 4 those are 4 and 5.
            const int a = pick(0, m + 1);
            // Either a register, drawn like a, or a constant operand whose index may be one past
            // the last constant.
            const int reg_or_k = pick(0, 1) ? pick(0, m + 1) : constantOperand(pick(0, p->constants_size));
            // Values 0 to 3 suit operands that are counts or flags, where 0 often has the special
            // meaning of an open list.
            const int small = pick(0, 3);
            // The opcode's format decides how the operands are packed. Jump offsets reach from one
            // more than the code size backwards to one more forwards, so targets fall on both
            // sides of either end.
            switch (opFormat(op)) {
                case kFormatABC: w = encodeABC(op, a, pick(0, 1) ? reg_or_k : small, pick(0, 1) ? pick(0, m + 1) : small); break;
                case kFormatABx: w = encodeABx(op, a, pick(0, p->constants_size + p->children_size)); break;
                case kFormatAsBx: w = encodeABx(op, a, pick(-p->code_size - 1, p->code_size + 1) + kMaxArgSBx); break;
            }
        }
        // Starts from the main function and not from p, because running the chunk can reach every
        // nested prototype, including a damaged child.
        if (!verifyPrototype(asClosure(L->top - 1)->script.proto)) {
            rejected++;
            close();
            continue;
        }
        accepted++;
        // Damaged code can loop forever. After 2000 instructions the hook raises an error, and
        // lua_pcall returns it as LUA_ERRRUN.
        lua_sethook(L, [](lua_State *L, lua_Debug *) { luaL_error(L, "instruction budget spent"); }, LUA_MASKCOUNT, 2000);
        // lua_pcall removes the function it calls. Without this copy the prototypes could be
        // collected during the run, and close() would then write through a dangling p.
        lua_pushvalue(L, -1);  // the loaded closure stays on the stack and keeps its prototypes
        const int status = lua_pcall(L, 0, 0, 0);
        // A mutant may fail in any ordinary way, such as a type error, the spent budget or the
        // memory cap. What matters is that the call comes back with a known status.
        EXPECT_TRUE(status == 0 || status == LUA_ERRRUN || status == LUA_ERRMEM || status == LUA_ERRERR)
            << "round " << round << " status " << status;
        close();
    }
    // Both verdicts must occur, otherwise the edits would be too harsh or too mild to say anything
    // about the verifier.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
}

// ---- Debug interface ----

class DebugApi : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        // The chunks rely on assert, select, pcall and tostring.
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }
    // Runs a chunk under protection; returns the error text or "".
    std::string run(const char *chunk) {
        // Loading and running each leave exactly one message on failure, and the short circuit
        // skips the call when loading failed, so one pop restores the stack in both cases.
        if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            // An error value need not be a string, hence the fallback. The text is copied before
            // the pop, since the pointer is only good while the value is on the stack.
            std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return msg;
        }
        return "";
    }
    lua_State *L = nullptr;
};

// What a native function saw of its own frame and the frame below.
struct NativeView {
    // The starting values differ from those the test expects, so a field that was not filled in
    // shows up as a mismatch.
    int got_level0 = -1, got_level1 = -1, got_far = -1;
    std::string what, source, short_src, name, namewhat;
    int currentline = 99, linedefined = 99, nups = -1;
    std::string local1, local3_null;
    int top_after_missing = -1;
};
// Global, because inspectSelf is a plain C function and has no other way to hand its findings to
// the test.
NativeView g_view;

int inspectSelf(lua_State *L) {
    lua_Debug ar;
    g_view.got_level0 = lua_getstack(L, 0, &ar);
    // S fills the source fields, l the current line, u the upvalue count and n the name. The
    // strings are copied into g_view because they belong to ar or to the state.
    lua_getinfo(L, "Slun", &ar);
    g_view.what = ar.what;
    g_view.source = ar.source;
    g_view.short_src = ar.short_src;
    g_view.currentline = ar.currentline;
    g_view.linedefined = ar.linedefined;
    g_view.nups = ar.nups;
    g_view.name = ar.name ? ar.name : "(null)";
    g_view.namewhat = ar.namewhat;
    // Locals of a native frame are its slots: two arguments here.
    const char *n1 = lua_getlocal(L, &ar, 1);
    g_view.local1 = n1 ? n1 : "(null)";
    // A found local has its value pushed as well. Removing it brings the stack back to the two
    // arguments, so that index 3 is really unused below.
    if (n1) lua_pop(L, 1);
    const int top = lua_gettop(L);
    g_view.local3_null = lua_getlocal(L, &ar, 3) == nullptr ? "null" : "name";
    lua_pushnumber(L, 5);
    lua_setlocal(L, &ar, 3);  // no such slot: the value is still popped
    // lua_getlocal pushed nothing for the missing slot, and lua_setlocal took the 5 off again, so
    // the difference must be 0.
    g_view.top_after_missing = lua_gettop(L) - top;
    lua_Debug up;
    g_view.got_level1 = lua_getstack(L, 1, &up);
    g_view.got_far = lua_getstack(L, 50, &up);
    return 0;
}

TEST_F(DebugApi, NativeFrameAsSeenFromItself) {
    g_view = NativeView{};
    // This number becomes the closure's single upvalue, which is where the expected nups of 1
    // comes from. lua_pushcclosure pops it, so the function sees only 10 and 20.
    lua_pushnumber(L, 1);
    lua_pushcclosure(L, inspectSelf, 1);
    lua_pushnumber(L, 10);
    lua_pushnumber(L, 20);
    lua_call(L, 2, 0);
    EXPECT_EQ(g_view.got_level0, 1);
    EXPECT_EQ(g_view.what, "C");
    EXPECT_EQ(g_view.source, "=[C]");
    // The leading = in the source marks a name to be shown as it is; the short form drops it.
    EXPECT_EQ(g_view.short_src, "[C]");
    EXPECT_EQ(g_view.currentline, -1);
    EXPECT_EQ(g_view.linedefined, -1);
    EXPECT_EQ(g_view.nups, 1);
    EXPECT_EQ(g_view.namewhat, "");  // called from the host, not from a script instruction
    EXPECT_EQ(g_view.name, "(null)");
    // A native function's slots have no declared names, so a used slot gets this general one.
    EXPECT_EQ(g_view.local1, "(*temporary)");
    EXPECT_EQ(g_view.local3_null, "null");
    EXPECT_EQ(g_view.top_after_missing, 0);
    EXPECT_EQ(g_view.got_level1, 0);  // only the base frame lies below
    EXPECT_EQ(g_view.got_far, 0);
}

TEST_F(DebugApi, SetLocalWritesANativeSlot) {
    lua_CFunction f = [](lua_State *L) -> int {
        lua_Debug ar;
        lua_getstack(L, 0, &ar);
        lua_pushstring(L, "changed");
        // Takes "changed" off the top and stores it in slot 1. With the name pushed after that,
        // the stack is argument and name, exactly the two values returned.
        const char *name = lua_setlocal(L, &ar, 1);
        lua_pushstring(L, name ? name : "(null)");
        return 2;  // argument 1, now overwritten, and the name
    };
    lua_pushcfunction(L, f);
    lua_pushstring(L, "original");
    lua_call(L, 1, 2);
    EXPECT_STREQ(lua_tostring(L, -2), "changed");
    EXPECT_STREQ(lua_tostring(L, -1), "(*temporary)");
    lua_pop(L, 2);
}

TEST_F(DebugApi, InfoOfAFunctionOnTheStackTop) {
    const int base = lua_gettop(L);
    // A non-function on the top is refused and stays where it is.
    lua_pushnumber(L, 42);
    lua_Debug ar;
    EXPECT_EQ(lua_getinfo(L, ">S", &ar), 0);
    EXPECT_EQ(lua_gettop(L), base + 1);
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_pop(L, 1);
    // An empty stack is refused as well.
    EXPECT_EQ(lua_getinfo(L, ">S", &ar), 0);
    EXPECT_EQ(lua_gettop(L), base);
    // A native function is popped; 'f' pushes it back and 'L' gives nil.
    lua_pushcfunction(L, inspectSelf);
    // The function lies below the result of L, so it is at -2 and the nil at -1. A native function
    // has no lines, hence nil in place of a table.
    EXPECT_EQ(lua_getinfo(L, ">SufL", &ar), 1);
    EXPECT_STREQ(ar.what, "C");
    EXPECT_EQ(ar.nups, 0);
    ASSERT_EQ(lua_gettop(L), base + 2);
    EXPECT_EQ(lua_tocfunction(L, -2), inspectSelf);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);
    // Without 'f' the function is simply consumed; an unknown option gives 0.
    lua_pushcfunction(L, inspectSelf);
    EXPECT_EQ(lua_getinfo(L, ">Sx", &ar), 0);
    EXPECT_EQ(lua_gettop(L), base);
}

TEST_F(DebugApi, InfoOfAScriptFunctionOnTheStackTop) {
    ASSERT_EQ(luaL_loadstring(L, "local a = 1\nlocal function g(x)\n  return x\nend\nF = g"), 0);
    lua_call(L, 0, 0);
    lua_getglobal(L, "F");
    lua_Debug ar;
    ASSERT_EQ(lua_getinfo(L, ">SlL", &ar), 1);
    EXPECT_STREQ(ar.what, "Lua");
    EXPECT_EQ(ar.linedefined, 2);
    EXPECT_EQ(ar.lastlinedefined, 4);
    EXPECT_EQ(ar.currentline, -1);  // no frame
    // A source that is the text itself is shown by its first line, with dots for the rest.
    EXPECT_STREQ(ar.short_src, "[string \"local a = 1...\"]");
    ASSERT_TRUE(lua_istable(L, -1));
    // The table from L has the line numbers that carry code as its keys, so membership is tested
    // by indexing with the line.
    lua_rawgeti(L, -1, 3);
    EXPECT_TRUE(lua_toboolean(L, -1));  // "return x" has code
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 1);
    EXPECT_TRUE(lua_isnil(L, -1));  // line 1 belongs to the main chunk
    lua_pop(L, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(DebugApi, HookSettings) {
    lua_Hook h = [](lua_State *, lua_Debug *) {};
    EXPECT_EQ(lua_sethook(L, h, LUA_MASKLINE | LUA_MASKCOUNT, 7), 1);
    EXPECT_EQ(lua_gethook(L), h);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE | LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(L), 7);
    lua_sethook(L, h, 0, 3);  // a zero mask turns the hook off
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(lua_gethookmask(L), 0);
    // The count is stored even though the hook is off: 3 from the last call, not the earlier 7.
    EXPECT_EQ(lua_gethookcount(L), 3);
    lua_sethook(L, nullptr, LUA_MASKCALL, 0);
    EXPECT_EQ(lua_gethookmask(L), 0);
}

// Records what every hook event saw.
std::vector<std::string> g_events;

void recordHook(lua_State *L, lua_Debug *ar) {
    // Indexed by the event code, so the order must follow the LUA_HOOK constants, from
    // LUA_HOOKCALL (0) to LUA_HOOKTAILRET (4).
    static const char *const kNames[] = {"call", "return", "line", "count", "tail return"};
    std::string e = kNames[ar->event];
    // For a line event the line is already in the record, so no lua_getinfo call is needed.
    if (ar->event == LUA_HOOKLINE) e += " " + std::to_string(ar->currentline);
    if (ar->event == LUA_HOOKCALL) {
        // The name comes from the calling instruction. The main chunk is called by the host and
        // has none, so it is recorded as "?".
        lua_getinfo(L, "Sn", ar);
        e += std::string(" ") + ar->what + " " + (ar->name ? ar->name : "?");
    }
    g_events.push_back(e);
}

TEST_F(DebugApi, LineAndCallHooksOnScriptCode) {
    g_events.clear();
    ASSERT_EQ(luaL_loadstring(L, "local function f()\n  return 1\nend\nlocal x = f()\nx = x + 1"), 0);
    lua_sethook(L, recordHook, LUA_MASKLINE | LUA_MASKCALL, 0);
    lua_call(L, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    const std::vector<std::string> expected = {"call main ?", "line 3", "line 4", "call Lua f", "line 2", "line 5"};
    EXPECT_EQ(g_events, expected);
}

TEST_F(DebugApi, ReturnHooksReportLostTailCalls) {
    g_events.clear();
    ASSERT_EQ(luaL_loadstring(L, "local function g() return 1 end\nlocal function f() return g() end\nf()"), 0);
    // A hook of its own, since recordHook adds the kind of function only to call events and here
    // it is needed for returns.
    lua_sethook(L, [](lua_State *L, lua_Debug *ar) {
        static const char *const kNames[] = {"call", "return", "line", "count", "tail return"};
        lua_getinfo(L, "S", ar);
        g_events.push_back(std::string(kNames[ar->event]) + " " + ar->what);
    }, LUA_MASKRET, 0);
    lua_call(L, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    // g replaced f's frame, so g's real return comes first, then one tail return standing for the
    // lost f, and last the main chunk.
    const std::vector<std::string> expected = {"return Lua", "tail return tail", "return main"};
    EXPECT_EQ(g_events, expected);
}

TEST_F(DebugApi, RecordOfAFinishedFrameIsRefused) {
    // Static, so that the captureless lambda can fill it and it outlives the call whose frame it
    // describes.
    static lua_Debug saved;
    lua_pushcfunction(L, [](lua_State *L) -> int {
        lua_getstack(L, 0, &saved);
        return 0;
    });
    lua_call(L, 0, 0);
    // The frame the record names is gone: nothing is read from it.
    EXPECT_EQ(lua_getinfo(L, "Sl", &saved), 0);
    const int top = lua_gettop(L);
    EXPECT_EQ(lua_getlocal(L, &saved, 1), nullptr);
    lua_pushnil(L);
    // Even when refused, lua_setlocal pops the nil pushed above; the unchanged top on the next
    // line checks that.
    EXPECT_EQ(lua_setlocal(L, &saved, 1), nullptr);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(DebugApi, CountHookCountsInstructions) {
    // Static for the captureless hook, and set to 0 separately because a static keeps its value
    // when the test is repeated in one process.
    static int count;
    count = 0;
    ASSERT_EQ(luaL_loadstring(L, "local s = 0\nfor i = 1, 10 do s = s + i end"), 0);
    lua_sethook(L, [](lua_State *, lua_Debug *ar) { if (ar->event == LUA_HOOKCOUNT) count++; }, LUA_MASKCOUNT, 1);
    lua_call(L, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    // LOADK, the 3 loads of the loop, FORPREP, 10 ADD, 11 FORLOOP (the last one leaves), RETURN
    EXPECT_EQ(count, 1 + 3 + 1 + 10 + 11 + 1);
}

// Locals of the script frame that called a native function, and its current line.
TEST_F(DebugApi, LocalsAndLineOfTheCallingScriptFrame) {
    lua_register(L, "peek", [](lua_State *L) -> int {
        lua_Debug ar;
        // Level 0 is peek itself and level 1 its caller, so the values pushed here do not disturb
        // the frame being inspected.
        if (!lua_getstack(L, 1, &ar)) return 0;
        lua_getinfo(L, "nSl", &ar);
        lua_newtable(L);
        int n = 1;
        // n is both the local's number and its index in the table. Each value is dropped and
        // replaced by its name, and the loop ends at the first number without a slot.
        while (const char *name = lua_getlocal(L, &ar, n)) {
            lua_pop(L, 1);
            lua_pushstring(L, name);
            lua_rawseti(L, -2, n++);
        }
        lua_pushinteger(L, ar.currentline);
        // A main chunk has linedefined 0, which gives the "main 0" the script checks.
        lua_pushfstring(L, "%s %d", ar.what, ar.linedefined);
        return 3;
    });
    // At the call a and b are active (c has ended); the table under construction is a
    // temporary slot, and the called function's slot ends the frame.
    EXPECT_EQ(run("local a, b = 1, 2\n"
                  "do local c = 3 end\n"
                  "local r = {peek()}\n"
                  "local names, line, what = r[1], r[2], r[3]\n"
                  "assert(what == 'main 0', what)\n"
                  "assert(line == 3, line)\n"
                  "assert(names[1] == 'a' and names[2] == 'b', 'locals')\n"
                  "assert(names[3] == '(*temporary)', tostring(names[3]))\n"
                  "assert(names[4] == nil, 'end of the frame')\n"),
              "");
    // Setting a local of the caller through lua_setlocal.
    lua_register(L, "poke", [](lua_State *L) -> int {
        lua_Debug ar;
        lua_getstack(L, 1, &ar);
        lua_pushnumber(L, 99);
        // lua_setlocal runs before the push: it takes the 99 off, writes it to the caller's first
        // local and returns that local's name, which becomes the result.
        lua_pushstring(L, lua_setlocal(L, &ar, 1));
        return 1;
    });
    EXPECT_EQ(run("local v = 1\nlocal name = poke()\nassert(v == 99 and name == 'v')"), "");
}

TEST_F(DebugApi, NamesOfCalledFunctions) {
    lua_register(L, "whoami", [](lua_State *L) -> int {
        lua_Debug ar;
        lua_getstack(L, 0, &ar);
        lua_getinfo(L, "n", &ar);
        // Without a calling script instruction namewhat is empty, so the result is " (null)" with
        // a leading space, as the last check below expects.
        lua_pushfstring(L, "%s %s", ar.namewhat, ar.name ? ar.name : "(null)");
        return 1;
    });
    // One function gets a different name at each call, because the name is read from the caller's
    // instruction and not from the function. A native callee of a tail call still finds its
    // caller's frame, so up() reports the upvalue w; under pcall the caller is native and there is
    // nothing to read.
    EXPECT_EQ(run("assert(whoami() == 'global whoami')\n"
                  "local w = whoami\nassert(w() == 'local w')\n"
                  "local t = {f = whoami}\nassert(t.f() == 'field f')\n"
                  "assert(t:f() == 'method f')\n"
                  "local function up() return w() end\n"
                  "assert(up() == 'upvalue w', 'native callee of a tail call')\n"
                  "local function up2() local r = w() return r end\n"
                  "assert(up2() == 'upvalue w')\n"
                  "for x in whoami do assert(x == 'local (for generator)', x) break end\n"
                  "assert(pcall(whoami) == true and select(2, pcall(whoami)) == ' (null)', 'called by a native')\n"),
              "");
}

TEST_F(DebugApi, StackLevelsAndLostTailCalls) {
    lua_register(L, "levels", [](lua_State *L) -> int {
        lua_Debug ar;
        std::string s;
        // Walks outwards from the running function until lua_getstack reports that no such level
        // exists.
        for (int level = 0; lua_getstack(L, level, &ar); level++) {
            lua_getinfo(L, "S", &ar);
            s += ar.what;
            s += ' ';
        }
        lua_pushstring(L, s.c_str());
        return 1;
    });
    // g stores the result before returning it, so levels() is an ordinary call and g keeps its
    // frame. f ends in a tail call and loses its own, which leaves C for levels, Lua for g, tail
    // in place of f, and main.
    EXPECT_EQ(run("local function g() local s = levels() return s end\n"
                  "local function f() return g() end\n"
                  "local s = f()\n"
                  "assert(s == 'C Lua tail main ', s)\n"),
              "");
}

}  // namespace
