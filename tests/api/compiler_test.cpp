// tests/api/compiler_test.cpp: the source compiler seen through its listings and its messages:
// the code generated for each language addition, constant folding, jump lists, the assignment
// conflict copy, SETLIST blocks, tail calls and CLOSE placement; every compile error with its
// position and "near" text; the input stream; and compiling while the collector runs or the
// allocator fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/listing.h"
#include "compiler/stream.h"
#include "engine_fixture.h"

namespace {

using engine_test::EngineTest;

// The helpers turn source text into one string per outcome (a listing, an error message or a run
// result), so a test states its whole expectation in a single comparison. Failures become strings
// too, which makes a mismatch print the compiler's own message.
class CompilerTest : public EngineTest {
protected:
    // Loads source as chunk "=test"; returns the status and leaves the result on the stack.
    int load(const std::string &source) { return luaL_loadbuffer(L, source.data(), source.size(), "=test"); }

    // Valid only right after a load that returned 0, when the top of the stack is a script
    // closure. The closure keeps the prototype alive, so the pointer must not be used after that
    // closure is popped: a later collection may free it.
    const Prototype *topPrototype() { return asClosure(L->top - 1)->script.proto; }

    // "pc NAME operands" per instruction of p, one per line.
    static std::string code(const Prototype *p) {
        std::string out;
        // Every code word gets its own line, including words that are data for the instruction
        // before them, such as the upvalue lines after CLOSURE. The pcs in the expected listings
        // therefore count those words as well.
        for (int pc = 0; pc < p->code_size; pc++) out += std::to_string(pc) + " " + listInstruction(p, pc) + "\n";
        return out;
    }

    // The code of the main function of source (or of its nested function number child).
    std::string compile(const std::string &source, int child = -1) {
        if (load(source) != 0) return "error: " + text(-1);
        const Prototype *p = topPrototype();
        // child is a zero-based index into the main function's direct children; the default of -1
        // keeps the main function. Deeper functions cannot be reached this way.
        if (child >= 0) p = p->children[child];
        // The listing is copied into a string before the pop, because the pop drops the reference
        // that keeps p alive.
        std::string out = code(p);
        lua_pop(L, 1);
        return out;
    }

    std::string compileError(const std::string &source) {
        const int status = load(source);
        // A syntax error gives the bare message. Any other status, including 0 for source that
        // compiles by mistake, is given a prefix such as "status 0: ", so it cannot equal an
        // expected message that starts with the chunk name.
        std::string out = status == LUA_ERRSYNTAX ? text(-1) : "status " + std::to_string(status) + ": " + text(-1);
        lua_pop(L, 1);
        return out;
    }

    // Runs source and returns what it returns, as a string (or the error).
    std::string run(const std::string &source) {
        // A failed load skips the call. Either failure leaves one message on top, so a single pop
        // serves both. The call asks for exactly one result: extra values are dropped and a chunk
        // that returns nothing yields nil.
        if (load(source) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string e = "error: " + text(-1);
            lua_pop(L, 1);
            return e;
        }
        std::string out = text(-1);
        lua_pop(L, 1);
        return out;
    }
};

// One source with its complete listing. The comparison is exact, so expected must include every
// instruction and the newline after the last one; name appears only in the failure output.
struct ListingCase {
    const char *name;
    const char *source;
    const char *expected;
};

// Counts in VARARG, CALL and RETURN are stored plus one, and 0 means open-ended: two locals from
// ... give "VARARG r0 3", and "CALL r3 1 0" passes nothing and keeps all results. SETLIST holds
// the plain item count, again with 0 for open, then the block number. Folded shifts use the count
// modulo 32, so 1 << 33 is 1 << 1 = 2, and -1 >> 28 shifts 0xFFFFFFFF down to 15. Division and
// modulo by zero stay as instructions. Each listing ends in "RETURN r0 1", even after an explicit
// return.
const ListingCase kListingCases[] = {
    {"bitwise operators, register and constant operands", R"(local x, y = ...
local a = x & 1
local b = 1 & x
local c = ~x
local d = x ^^ y
local e = x << y
local f = x >> 2
local g = !x
local h = x | y)",
     "0 VARARG r0 3\n1 BITAND r2 r0 1\n2 BITAND r3 1 r0\n3 BITNOT r4 r0\n4 BITXOR r5 r0 r1\n5 BITSHL r6 r0 r1\n"
     "6 BITSHR r7 r0 2\n7 BITNOT r8 r0\n8 BITOR r9 r0 r1\n9 RETURN r0 1\n"},
    {"constant folding with the 32-bit rules", R"(local a = 2 ^ 10
local b = 1 / 0
local c = 0 % 0
local d = ~5
local e = 1 << 33
local f = -1 >> 28
local g = 2^32 | 1
local h = 1.9 & 3
local i = -1.9 & 3
local j = 1 + 2 & 3
local k = 1 << 2 + 3
local l = 1e300 * 1e300 & 7
local m = 7 % -3)",
     "0 LOADK r0 1024\n1 DIV r1 1 0\n2 MOD r2 0 0\n3 LOADK r3 4294967290\n4 LOADK r4 2\n5 LOADK r5 15\n"
     "6 LOADK r6 1\n7 LOADK r7 1\n8 LOADK r8 3\n9 LOADK r9 3\n10 LOADK r10 7\n11 LOADK r11 0\n"
     "12 LOADK r12 -2\n13 RETURN r0 1\n"},
    {"unary operators on non-numerals load a register first", R"(local x = f()
local a = ~nil
local b = ~"s"
local c = -x
local d = - -2)",
     "0 GETGLOBAL r0 \"f\"\n1 CALL r0 1 2\n2 LOADNIL r1 r1\n3 BITNOT r1 r1\n4 LOADK r2 \"s\"\n5 BITNOT r2 r2\n"
     "6 UNM r3 r0\n7 LOADK r4 2\n8 RETURN r0 1\n"},
    {"and/or jump lists and comparisons", R"(local a, b, c = ...
local x = a and b or c
local y = (a or b) and c
local z = not (a == b)
local w = a > b
local v = a >= 1)",
     "0 VARARG r0 4\n1 TEST r0 0\n2 JMP -> 5\n3 TESTSET r3 r1 1\n4 JMP -> 6\n5 MOVE r3 r2\n"
     "6 TEST r0 1\n7 JMP -> 10\n8 TESTSET r4 r1 0\n9 JMP -> 11\n10 MOVE r4 r2\n"
     "11 EQ 0 r0 r1\n12 JMP -> 14\n13 LOADBOOL r5 0 1\n14 LOADBOOL r5 1 0\n"
     "15 LT 1 r1 r0\n16 JMP -> 18\n17 LOADBOOL r6 0 1\n18 LOADBOOL r6 1 0\n"
     "19 LE 1 1 r0\n20 JMP -> 22\n21 LOADBOOL r7 0 1\n22 LOADBOOL r7 1 0\n23 RETURN r0 1\n"},
    {"conditions jump straight to the exits", R"(local a, b, c = ...
if a and b then c() end
if not a then c() end
while a or b do c() end)",
     "0 VARARG r0 4\n1 TEST r0 0\n2 JMP -> 7\n3 TEST r1 0\n4 JMP -> 7\n5 MOVE r3 r2\n6 CALL r3 1 1\n"
     "7 TEST r0 1\n8 JMP -> 11\n9 MOVE r3 r2\n10 CALL r3 1 1\n"
     "11 TEST r0 1\n12 JMP -> 15\n13 TEST r1 0\n14 JMP -> 18\n15 MOVE r3 r2\n16 CALL r3 1 1\n17 JMP -> 11\n"
     "18 RETURN r0 1\n"},
    {"assignment conflict copy", "local t, i = {}, 1\nt[i], i = i, 2",
     "0 NEWTABLE r0 0 0\n1 LOADK r1 1\n2 MOVE r2 r1\n3 MOVE r3 r1\n4 LOADK r1 2\n5 SETTABLE r0 r2 r3\n"
     "6 RETURN r0 1\n"},
    {"SETLIST with a final call", "local t = {1, 2, f()}",
     "0 NEWTABLE r0 2 0\n1 LOADK r1 1\n2 LOADK r2 2\n3 GETGLOBAL r3 \"f\"\n4 CALL r3 1 0\n5 SETLIST r0 0 1\n"
     "6 RETURN r0 1\n"},
    {"SETLIST with a record field and a final vararg", "local t = {f(), x = 1, ...}",
     "0 NEWTABLE r0 1 1\n1 GETGLOBAL r1 \"f\"\n2 CALL r1 1 2\n3 SETTABLE r0 \"x\" 1\n4 VARARG r2 0\n"
     "5 SETLIST r0 0 1\n6 RETURN r0 1\n"},
    {"tail call", "return f(x)",
     "0 GETGLOBAL r0 \"f\"\n1 GETGLOBAL r1 \"x\"\n2 TAILCALL r0 2 0\n3 RETURN r0 0\n4 RETURN r0 1\n"},
    {"no tail call in parentheses", "return (f(x))",
     "0 GETGLOBAL r0 \"f\"\n1 GETGLOBAL r1 \"x\"\n2 CALL r0 2 2\n3 RETURN r0 2\n4 RETURN r0 1\n"},
    {"no tail call with more values", "return f(x), 1",
     "0 GETGLOBAL r0 \"f\"\n1 GETGLOBAL r1 \"x\"\n2 CALL r0 2 2\n3 LOADK r1 1\n4 RETURN r0 3\n5 RETURN r0 1\n"},
    {"LOADNIL merged, and none at the start", "local a = 1; local b; local c",
     "0 LOADK r0 1\n1 LOADNIL r1 r2\n2 RETURN r0 1\n"},
    {"no LOADNIL for fresh registers", "local a; local b", "0 RETURN r0 1\n"},
    {"break out of a block with a captured local", R"(while c do
  local x = 1
  g = function() return x end
  if d then break end
end)",
     "0 GETGLOBAL r0 \"c\"\n1 TEST r0 0\n2 JMP -> 14\n3 LOADK r0 1\n4 CLOSURE r1 f0\n5 . upvalue x <- r0\n"
     "6 SETGLOBAL r1 \"g\"\n7 GETGLOBAL r1 \"d\"\n8 TEST r1 0\n9 JMP -> 12\n10 CLOSE r0\n11 JMP -> 14\n"
     "12 CLOSE r0\n13 JMP -> 0\n14 RETURN r0 1\n"},
    {"continue in a for loop with a captured local", R"(for i = 1, 3 do
  local x = i
  g = function() return x end
  if d then continue end
  h()
end)",
     "0 LOADK r0 1\n1 LOADK r1 3\n2 LOADK r2 1\n3 FORPREP r0 -> 16\n4 MOVE r4 r3\n5 CLOSURE r5 f0\n"
     "6 . upvalue x <- r4\n7 SETGLOBAL r5 \"g\"\n8 GETGLOBAL r5 \"d\"\n9 TEST r5 0\n10 JMP -> 13\n"
     "11 CLOSE r0\n12 JMP -> 16\n13 GETGLOBAL r5 \"h\"\n14 CALL r5 1 1\n15 CLOSE r4\n16 FORLOOP r0 -> 4\n"
     "17 RETURN r0 1\n"},
    {"continue in repeat goes to the condition", R"(repeat
  local x = 1
  g = function() return x end
  if d then continue end
until x)",
     "0 LOADK r0 1\n1 CLOSURE r1 f0\n2 . upvalue x <- r0\n3 SETGLOBAL r1 \"g\"\n4 GETGLOBAL r1 \"d\"\n"
     "5 TEST r1 0\n6 JMP -> 9\n7 CLOSE r0\n8 JMP -> 9\n9 TEST r0 0\n10 JMP -> 13\n11 CLOSE r0\n"
     "12 JMP -> 15\n13 CLOSE r0\n14 JMP -> 0\n15 RETURN r0 1\n"},
    {"break 2 leaves both loops, closing their locals", R"(for i = 1, 3 do
  for j = 1, 3 do
    if d then break 2 end
    local x = j
  end
end)",
     "0 LOADK r0 1\n1 LOADK r1 3\n2 LOADK r2 1\n3 FORPREP r0 -> 15\n4 LOADK r4 1\n5 LOADK r5 3\n6 LOADK r6 1\n"
     "7 FORPREP r4 -> 14\n8 GETGLOBAL r8 \"d\"\n9 TEST r8 0\n10 JMP -> 13\n11 CLOSE r0\n12 JMP -> 16\n"
     "13 MOVE r8 r7\n14 FORLOOP r4 -> 8\n15 FORLOOP r0 -> 4\n16 RETURN r0 1\n"},
    {"pseudo-variable $ of a global", "x = $ + 1",
     "0 GETGLOBAL r0 \"x\"\n1 ADD r0 r0 1\n2 SETGLOBAL r0 \"x\"\n3 RETURN r0 1\n"},
    {"pseudo-variable $ of a field reads it with GETTABLE", "local t = {}; t.n = $ + 1",
     "0 NEWTABLE r0 0 0\n1 GETTABLE r1 r0 \"n\"\n2 ADD r1 r1 1\n3 SETTABLE r0 \"n\" r1\n4 RETURN r0 1\n"},
    {"pseudo-variables $2, $1 swap", "local a, b = 1, 2; a, b = $2, $1",
     "0 LOADK r0 1\n1 LOADK r1 2\n2 MOVE r2 r1\n3 MOVE r1 r0\n4 MOVE r0 r2\n5 RETURN r0 1\n"},
    {"bare $ follows the position", "local t, i = {}, 1; t[i], n = $ .. \"!\", $ * 2",
     "0 NEWTABLE r0 0 0\n1 LOADK r1 1\n2 GETTABLE r2 r0 r1\n3 LOADK r3 \"!\"\n4 CONCAT r2 r2 r3\n"
     "5 GETGLOBAL r3 \"n\"\n6 MUL r3 r3 2\n7 SETGLOBAL r3 \"n\"\n8 SETTABLE r0 r1 r2\n9 RETURN r0 1\n"},
    {"string interpolation is concatenation", R"(return "a\$x\b")",
     "0 LOADK r0 \"a\"\n1 GETGLOBAL r1 \"x\"\n2 LOADK r2 \"b\"\n3 CONCAT r0 r0 r2\n4 RETURN r0 2\n5 RETURN r0 1\n"},
    {"interpolation with an empty last piece", R"(return "a\$x\")",
     "0 LOADK r0 \"a\"\n1 GETGLOBAL r1 \"x\"\n2 LOADK r2 \"\"\n3 CONCAT r0 r0 r2\n4 RETURN r0 2\n5 RETURN r0 1\n"},
    {"interpolation keeps precedence", R"(return "s: \$a + b\ u")",
     "0 LOADK r0 \"s: \"\n1 GETGLOBAL r1 \"a\"\n2 GETGLOBAL r2 \"b\"\n3 ADD r1 r1 r2\n4 LOADK r2 \" u\"\n"
     "5 CONCAT r0 r0 r2\n6 RETURN r0 2\n7 RETURN r0 1\n"},
    {"do ... end as an expression", "f = do return 1 end",
     "0 CLOSURE r0 f0\n1 SETGLOBAL r0 \"f\"\n2 RETURN r0 1\n"},
    {"concatenation is one CONCAT", "local a, b, c = ...; return a .. b .. c",
     "0 VARARG r0 4\n1 MOVE r3 r0\n2 MOVE r4 r1\n3 MOVE r5 r2\n4 CONCAT r3 r3 r5\n5 RETURN r3 2\n6 RETURN r0 1\n"},
    {"escapes \\x and \\u", R"(return "\x41\x4142\u00e9\u01F600")",
     "0 LOADK r0 \"AAB\303\251\360\237\230\200\"\n1 RETURN r0 2\n2 RETURN r0 1\n"},
    // Regression: a generic for with more than three expressions left the extra value in a
    // register above the loop's locals, breaking the register discipline of the body.
    {"generic for drops values beyond the third", "for k in a, b, c, d do local x = k end",
     "0 GETGLOBAL r0 \"a\"\n1 GETGLOBAL r1 \"b\"\n2 GETGLOBAL r2 \"c\"\n3 GETGLOBAL r3 \"d\"\n4 JMP -> 6\n"
     "5 MOVE r4 r3\n6 TFORLOOP r0 1\n7 JMP -> 5\n8 RETURN r0 1\n"},
    // A name followed by an interpolated string inside a constructor is scanned by the
    // lookahead; the owed `..` must survive it: {f "a\$x\"} is {f "a" .. x .. ""}.
    {"interpolation scanned by the lookahead", R"(local t = {f "a\$x\"})",
     "0 NEWTABLE r0 1 0\n1 GETGLOBAL r1 \"f\"\n2 LOADK r2 \"a\"\n3 CALL r1 2 2\n4 GETGLOBAL r2 \"x\"\n"
     "5 LOADK r3 \"\"\n6 CONCAT r1 r1 r3\n7 SETLIST r0 1 1\n8 RETURN r0 1\n"},
    {"decimal escape stops after three digits", R"(return "\0659")",
     "0 LOADK r0 \"A9\"\n1 RETURN r0 2\n2 RETURN r0 1\n"},
};

TEST_F(CompilerTest, Listings) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, so one change in
    // code generation shows all the listings it affects.
    for (const ListingCase &c : kListingCases) EXPECT_EQ(compile(c.source), c.expected) << c.name;
}

// Spellings that must compile to the same code.
TEST_F(CompilerTest, EquivalentSpellings) {
    // The left spelling is the variant and the right one the reference. Listings carry no line
    // numbers, so the newline pair shows only that \r\n and \n\r separate statements; that each
    // counts as one line is checked by the positions in kErrorCases.
    const char *const pairs[][2] = {
        {"return a != b", "return a ~= b"},
        {"return !x", "return ~x"},
        {"if x print(1) end", "if x then print(1) end"},
        {"if x print(1) elseif y print(2) end", "if x then print(1) elseif y then print(2) end"},
        {"while i < 3 i = i + 1 end", "while i < 3 do i = i + 1 end"},
        {"for i = 1, 3 print(i) end", "for i = 1, 3 do print(i) end"},
        {"for k, v in pairs(t) print(k) end", "for k, v in pairs(t) do print(k) end"},
        {"x = 1\r\ny = 2\n\rz = 3", "x = 1\ny = 2\nz = 3"},
        {"return [=[a[[b]]c]=]", "return 'a[[b]]c'"},
        {"return 0x10", "return 16"},
    };
    for (const auto &p : pairs) EXPECT_EQ(compile(p[0]), compile(p[1])) << p[0];
    // The anonymous function's body is that of function() ... end.
    EXPECT_EQ(compile("f = do local a = g; return a end", 0), compile("f = function() local a = g; return a end", 0));
}

TEST_F(CompilerTest, ManyConstantsLeaveTheRKRange) {
    std::string source;
    // Each assignment is a LOADK and a SETGLOBAL, so 256 of them fill pcs 0 to 511. The read of x
    // in the last statement is then at 512, its LOADK at 513 and the ADD at 514, which are the
    // numbers searched for below.
    for (int i = 1; i <= 256; i++) source += "x = " + std::to_string(i) + "\n";
    source += "y = x + 1000";
    const std::string listing = compile(source);
    // "x" and 1..256 take constants 0..256, so 1000 (constant 257) is loaded first.
    EXPECT_NE(listing.find("GETGLOBAL r0 \"x\"\n513 LOADK r1 1000\n514 ADD r0 r0 r1\n"), std::string::npos) << listing;
    // A constant is stored once however often it is used.
    ASSERT_EQ(load(source + "\nz = {1000, 256, 'x', 0, -0}"), 0);
    // 1 + 256 + 1 + 1 + 1 + 1 = 261. The constructor's 1000, 256 and 'x' reuse existing entries.
    // The comparison is exact, so constants_size has to be the number of constants in use, without
    // spare capacity.
    EXPECT_EQ(topPrototype()->constants_size, 261);  // "x" 1..256 "y" 1000 "z" 0 (-0 is 0)
    lua_pop(L, 1);
}

TEST_F(CompilerTest, PrototypeFields) {
    ASSERT_EQ(load("local function f(a, b, ...) local c = ... end\n"
                   "function g(x) return arg end\n"
                   "function t:m() return self end\n"
                   "h = do end"),
              0);
    const Prototype *main = topPrototype();
    EXPECT_EQ(main->vararg_flags, kVarargIsVararg);
    EXPECT_EQ(main->linedefined, 0);
    ASSERT_EQ(main->children_size, 4);
    const Prototype *f = main->children[0];
    // The ... is not counted as a parameter; it shows up in vararg_flags instead.
    EXPECT_EQ(f->num_params, 2);
    EXPECT_EQ(f->vararg_flags, kVarargHasArg | kVarargIsVararg);  // uses ...: no arg table needed
    const Prototype *g = main->children[1];
    // In a function without ... the name arg is an ordinary global, so using it sets no vararg
    // flag.
    EXPECT_EQ(g->vararg_flags, 0);
    const Prototype *m = main->children[2];
    // The colon form adds a hidden first parameter: it counts in num_params and takes the first
    // local variable entry, although the source lists no parameters.
    EXPECT_EQ(m->num_params, 1);
    EXPECT_STREQ(stringText(m->local_vars[0].var_name), "self");
    // The do ... end expression makes a function with no parameters and no varargs, which is why
    // kErrorCases expects an error for ... inside one.
    const Prototype *h = main->children[3];
    EXPECT_EQ(h->linedefined, 4);
    EXPECT_EQ(h->lastlinedefined, 4);
    EXPECT_EQ(h->num_params, 0);
    EXPECT_EQ(h->vararg_flags, 0);
    lua_pop(L, 1);
}

// message is the entire text: chunk name, line where the compiler noticed the problem, description
// and the token or partial token it stood at.
struct ErrorCase {
    const char *source;
    const char *message;
};

const ErrorCase kErrorCases[] = {
    // Lexer.
    {"x = \"\\x414\"", "test:1: escape sequence wrong size (2 or 4 digits) near '\"'"},
    {"x = \"\\x41424\"", "test:1: escape sequence wrong size (2 or 4 digits) near '\"'"},
    {"x = 'ab\\u00e9a'", "test:1: escape sequence wrong size (4 or 6 digits) near ''ab'"},
    {"x = \"\\u200000\"", "test:1: escape sequence too large near '\"'"},
    {"x = \"\\256\"", "test:1: escape sequence too large near '\"'"},
    {"x = 'abc", "test:1: unfinished string near '<eof>'"},
    {"x = 'abc\ny'", "test:1: unfinished string near ''abc'"},
    {"x = '\\", "test:1: unfinished string near '<eof>'"},
    {"x = [==[ abc\n", "test:2: unfinished long string near '<eof>'"},
    {"--[[ abc", "test:1: unfinished long comment near '<eof>'"},
    {"x = [[ a [[ b ]]", "test:1: nesting of [[...]] is deprecated near '['"},
    {"--[[ a [[ b ]]", "test:1: nesting of [[...]] is deprecated near '['"},
    {"x = [=x", "test:1: invalid long string delimiter near '[='"},
    {"x = 3..2", "test:1: malformed number near '3..2'"},
    {"x = 1e+", "test:1: malformed number near '1e+'"},
    {"x = 0xg", "test:1: malformed number near '0xg'"},
    {"x = \x01", "test:1: unexpected symbol near 'char(1)'"},
    {"x = \\", "test:1: unexpected symbol near '\\'"},
    {"x = 1\r\n\r\nx = =", "test:3: unexpected symbol near '='"},
    {"x = 1\n\r\n\rx = =", "test:3: unexpected symbol near '='"},
    {"x = 1\n\nx = =", "test:3: unexpected symbol near '='"},
    // Expressions.
    {"x = 1 +", "test:1: unexpected symbol near '<eof>'"},
    {"x = a ~ b", "test:1: unexpected symbol near '~'"},
    {"f\n(g)", "test:2: ambiguous syntax (function call x new statement) near '('"},
    {"f()\n(g)()", "test:2: ambiguous syntax (function call x new statement) near '('"},
    {"x = f.", "test:1: '<name>' expected near '<eof>'"},
    {"x = f:g", "test:1: function arguments expected near '<eof>'"},
    {"x = t[1", "test:1: ']' expected near '<eof>'"},
    {"x = (1\n\n", "test:3: ')' expected (to close '(' at line 1) near '<eof>'"},
    {"x = {1, 2\n", "test:2: '}' expected (to close '{' at line 1) near '<eof>'"},
    {"g = do return ... end", "test:1: cannot use '...' outside a vararg function near '...'"},
    {"function f() return ... end", "test:1: cannot use '...' outside a vararg function near '...'"},
    {"local y = $", "test:1: pseudo-variable out of range or not in assignment near '$'"},
    {"a = 1, $", "test:1: pseudo-variable out of range or not in assignment near '$'"},
    {"a = $3", "test:1: pseudo-variable out of range or not in assignment near '$'"},
    {"return $1", "test:1: pseudo-variable out of range or not in assignment near '$'"},
    {"a = function() return $ end", "test:1: pseudo-variable out of range or not in assignment near '$'"},
    // Statements.
    {"continue", "test:1: no loop to continue near '<eof>'"},
    {"while x do local f = function() continue end end", "test:1: no loop to continue near 'end'"},
    {"while x do continue; y() end", "test:1: 'end' expected near 'y'"},
    {"break", "test:1: no loop to break near '<eof>'"},
    {"for i=1,3 do for j=1,3 do break 0 end end", "test:1: no loop to break near 'end'"},
    {"for i=1,3 do for j=1,3 do break 3 end end", "test:1: no loop to break near 'end'"},
    {"x", "test:1: '=' expected near '<eof>'"},
    {"f() = 1", "test:1: unexpected symbol near '='"},
    {"(f) = 1", "test:1: syntax error near '='"},
    {"x, f() = 1", "test:1: syntax error near '='"},
    {"x y", "test:1: '=' expected near 'y'"},
    {"x = 1 end", "test:1: '<eof>' expected near 'end'"},
    {"local function 1", "test:1: '<name>' expected near '1'"},
    {"for i do end", "test:1: '=' or 'in' expected near 'do'"},
    {"for i = 1 do end", "test:1: ',' expected near 'do'"},
    {"for a, b = 1, 2 do end", "test:1: 'in' expected near '='"},
    {"function f(1) end", "test:1: <name> or '...' expected near '1'"},
    {"function f(a, ...) local x = 1", "test:1: 'end' expected near '<eof>'"},
    {"function f()\n\n x = 1\n", "test:4: 'end' expected (to close 'function' at line 1) near '<eof>'"},
    {"if x then\n  y = 1\nelse\n", "test:4: 'end' expected (to close 'if' at line 1) near '<eof>'"},
    {"repeat\n x = 1\n", "test:3: 'until' expected (to close 'repeat' at line 1) near '<eof>'"},
    {"while x do\n", "test:2: 'end' expected (to close 'while' at line 1) near '<eof>'"},
    {"f = do\n", "test:2: 'end' expected near '<eof>'"},
    {"f = do\n x = 1\n\n", "test:4: 'end' expected (to close 'do' at line 2) near '<eof>'"},
};

TEST_F(CompilerTest, Errors) {
    // The source is printed on failure because these cases have no name of their own.
    for (const ErrorCase &c : kErrorCases) EXPECT_EQ(compileError(c.source), c.message) << c.source;
}

// Returns s written n times in a row; n of 0 or less gives an empty string.
std::string repeatText(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

TEST_F(CompilerTest, Limits) {
    // 200 locals compile; the 201st does not.
    std::string locals200 = "local a1";
    // All names go into one local statement on one line, so the error for the 201st keeps a
    // predictable line number in both uses below.
    for (int i = 2; i <= 200; i++) locals200 += ", a" + std::to_string(i);
    EXPECT_EQ(compileError(locals200 + ", a201"), "test:1: main function has more than 200 local variables");
    ASSERT_EQ(load(locals200), 0);
    lua_pop(L, 1);
    EXPECT_EQ(compileError("function f()\n" + locals200 + ", a201 end"),
              "test:2: function at line 1 has more than 200 local variables");

    // 60 upvalues compile; the 61st does not.
    std::string declare, use60;
    for (int i = 1; i <= 61; i++) declare += "local u" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    // A local becomes an upvalue only when the inner function mentions it. All 61 are declared in
    // both sources, and the sum decides how many are captured: 60 here, one more when "+ u61" is
    // appended.
    for (int i = 1; i <= 60; i++) use60 += (i > 1 ? " + u" : "u") + std::to_string(i);
    const std::string outer = "function outer()\n" + declare;
    ASSERT_EQ(load(outer + "return function() return " + use60 + " end end"), 0);
    lua_pop(L, 1);
    EXPECT_EQ(compileError(outer + "return function() return " + use60 + " + u61 end end"),
              "test:63: function at line 63 has more than 60 upvalues");

    // Nesting is bounded however it is spelt; the machine stack never overflows.
    const std::string deep_message = "chunk has too many syntax levels";
    // Each string nests 300 levels through a different grammar rule, so a rule that forgets to
    // count its level is caught by its own entry. The chains of .. and ^ belong here because both
    // operators are right associative: each one recurses into its right operand. In the last entry
    // every string opens an interpolation whose expression begins with another string.
    const std::vector<std::string> deep = {
        "x = " + repeatText("(", 300) + "1" + repeatText(")", 300),
        "x = " + repeatText("- ", 300) + "1",
        "x = " + repeatText("{", 300) + repeatText("}", 300),
        repeatText("do ", 300) + repeatText("end ", 300),
        repeatText("if x then ", 300) + repeatText("end ", 300),
        "x = " + repeatText("function() return ", 300) + "1" + repeatText(" end", 300),
        "x = " + repeatText("do return ", 300) + "1" + repeatText(" end", 300),
        "x = 1" + repeatText(" .. 1", 300),
        "x = 2" + repeatText(" ^ 2", 300),
        "x = " + repeatText("\"\\$", 300),
    };
    for (const std::string &s : deep) {
        const std::string message = compileError(s);
        // Only part of the message is matched, since the position and the near text differ with
        // the construct that reaches the limit.
        EXPECT_NE(message.find(deep_message), std::string::npos) << s.substr(0, 40) << ": " << message;
    }
    // These compilations all ended in an error raised deep inside the parser, not by normal
    // returns. Levels left counted would use up the allowance of every later load on this state.
    EXPECT_EQ(L->native_depth, 0);  // every level was left again
    // 301 targets in one assignment run into the limit on assignment variables, which has its own
    // message, separate from the one for syntax levels.
    EXPECT_EQ(compileError("a" + repeatText(", a", 300) + " = 1"),
              "test:1: main function has more than 199 variables in assignment");

    // Too many registers, and a jump too far.
    std::string args = "f(1";
    // Each argument of a call needs a register of its own next to the function's, so 300 arguments
    // ask for 301 at once. The near text depends on where the registers run out and is left out of
    // the comparison.
    for (int i = 2; i <= 300; i++) args += "," + std::to_string(i);
    EXPECT_NE(compileError(args + ")").find("function or expression too complex near"), std::string::npos);
    // Each "y = 1" is two instructions, so the loop body is 140000 long, more than a jump operand
    // can span. The error is reported at 'end' because the jump back is generated when the loop
    // closes.
    EXPECT_EQ(compileError("while x do " + repeatText("y = 1 ", 70000) + "end"),
              "test:1: control structure too long near 'end'");
}

TEST_F(CompilerTest, AdditionsRun) {
    EXPECT_EQ(run("local s = '' for i = 1, 5 do if i % 2 == 0 then continue end s = s .. i end return s"), "135");
    // continue in a repeat loop still evaluates the until condition. For i = 1 and 2 the append is
    // skipped, then 3, 4 and 5 are added before the loop ends.
    EXPECT_EQ(run("local i, s = 0, '' repeat i = i + 1 if i < 3 then continue end s = s .. i until i >= 5 return s"),
              "345");
    // Both loops end in the first inner pass, so only i = 1 and j = 1 are appended. A plain break
    // would give "112131".
    EXPECT_EQ(run("local s = '' for i = 1, 3 do for j = 1, 3 do s = s .. i .. j; break 2 end end return s"), "11");
    // A fractional level is truncated: 1.7 acts as 1 and leaves just the inner loop. n then grows
    // once per outer pass, giving 3; leaving two loops would give 1.
    EXPECT_EQ(run("local n = 0 for i = 1, 3 do for j = 1, 3 do n = n + 1; break 1.7 end end return n"), "3");
    EXPECT_EQ(run("x = 41; x = $ + 1; return x"), "42");
    // $2 and $1 read the targets' values from before the assignment, so a becomes 2 and b becomes
    // 1.
    EXPECT_EQ(run("local a, b = 1, 2; a, b = $2, $1; return a .. b"), "21");
    EXPECT_EQ(run("local t = {n = 1}; t.n = $ + 1; return t.n"), "2");
    // The index in t[i] has to be the old i. The value 1 goes to t[1] although i is set to 2 by
    // the same statement.
    EXPECT_EQ(run("local t, i = {}, 1; t[i], i = i, 2; return t[1] .. i"), "12");
    EXPECT_EQ(run("local a, b = 3, 4; return \"sum: \\$a + b\\ units\""), "sum: 7 units");
    EXPECT_EQ(run("f = do return 1 end; return f()"), "1");
    // << binds tighter than +, so 1 << 2 + 3 is 4 + 3 = 7 and not 32. ^ binds tighter than unary
    // minus, so -2 ^ 2 is -4.
    EXPECT_EQ(run("return (1 + 2 & 3) .. (1 << 2 + 3) .. (-2 ^ 2)"), "37-4");
    // With x = 6 the pieces are 6 & 3 = 2, 6 | 1 = 7, 6 ^^ 5 = 3, 6 << 1 = 12, 6 >> 1 = 3 and !6 &
    // 7 = 1, joined to "2731231".
    EXPECT_EQ(run("local x = 6 return (x & 3) .. (x | 1) .. (x ^^ 5) .. (x << 1) .. (x >> 1) .. (!x & 7)"), "2731231");
}

// Past block 511 SETLIST carries its block number in an extra word.
TEST_F(CompilerTest, SetListExtraWord) {
    // A block holds 50 items, so 25601 items make 512 full blocks and one of a single item. A full
    // block costs 50 LOADK and one SETLIST, 51 words, after the NEWTABLE at pc 0: block 511 ends
    // at 51 * 511 = 26061.
    std::string source = "local t = {1";
    for (int i = 2; i <= 25601; i++) source += "," + std::to_string(i);
    source += "} return #t .. ' ' .. t[25550] .. ' ' .. t[25551] .. ' ' .. t[25601]";
    const std::string listing = compile(source);
    // Block k <= 511 ends at pc 51 k; block 512 is full, block 513 holds the last item.
    EXPECT_NE(listing.find("\n26061 SETLIST r0 50 511\n"), std::string::npos);
    // A block operand of 0 says that the real number is in the next word. Block 512 loads its
    // items at 26062 to 26111, so its SETLIST is at 26112 and the number at 26113.
    EXPECT_NE(listing.find("\n26112 SETLIST r0 50 0\n26113 . block 512\n"), std::string::npos);
    // The extra word pushes the last item's LOADK to 26114 and its SETLIST to 26115.
    EXPECT_NE(listing.find("\n26115 SETLIST r0 1 0\n26116 . block 513\n"), std::string::npos);
    // Running the code checks that the extra word is skipped and applied. 25550 is the last item
    // of block 511, 25551 the first of block 512, and 25601 the lone item of block 513.
    EXPECT_EQ(run(source), "25601 25550 25551 25601");
}

// Long jump lists (joined shorter-first) still send every jump to its target.
TEST_F(CompilerTest, LongJumpChains) {
    // and and or are left associative, so 2000 of them make a long jump list without deep nesting
    // and stay clear of the syntax level limit. All those jumps must reach the same exit.
    const std::string ands = "local a, b = ... return a" + repeatText(" and a", 2000) + " and b";
    const std::string ors = "local a, b = ... return a" + repeatText(" or a", 2000) + " or b";
    const std::string mixed = "local a, b = ... return (a and b" + repeatText(" or a and b", 500) + ") and 'y' or 'n'";
    std::string branches = "local k = ... if k == 0 then return 'b0'";
    // elseif branches extend one statement instead of nesting. Each failed test has to jump to the
    // next condition, so picking k = 321 or 499 passes through hundreds of separately patched
    // jumps.
    for (int i = 1; i < 500; i++) branches += " elseif k == " + std::to_string(i) + " then return 'b" + std::to_string(i) + "'";
    branches += " else return 'none' end";
    struct Case {
        // The address of the source also identifies the case: the loop below compares it to decide
        // how a and b are turned into arguments.
        const std::string *source;
        int a;  // 0 = false, otherwise a number
        // 0 means false for the mixed source and the number 0 otherwise. The branches source reads
        // one argument and ignores this one.
        int b;
        const char *expected;
    } cases[] = {{&ands, 1, 2, "2"},      {&ands, 0, 2, "false"}, {&ors, 0, 3, "3"},    {&ors, 4, 3, "4"},
                 {&mixed, 1, 0, "n"},     {&mixed, 1, 1, "y"},    {&branches, 0, 0, "b0"},
                 {&branches, 321, 0, "b321"}, {&branches, 499, 0, "b499"}, {&branches, 500, 0, "none"}};
    for (const Case &c : cases) {
        ASSERT_EQ(load(*c.source), 0) << text(-1);
        // Here 0 has to stay a number, since the first branch tests k == 0; false would fall
        // through to 'none'.
        if (c.source == &branches) lua_pushinteger(L, c.a);
        else if (c.a == 0) lua_pushboolean(L, 0);
        else lua_pushinteger(L, c.a);
        if (c.source == &mixed && c.b == 0) lua_pushboolean(L, 0);
        else lua_pushinteger(L, c.b);
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << text(-1);
        // The Lua API does not convert booleans to strings, so they are spelled out before the
        // comparison.
        EXPECT_EQ(lua_isboolean(L, -1) ? std::string(lua_toboolean(L, -1) ? "true" : "false") : text(-1), c.expected)
            << c.source->substr(0, 30) << " a=" << c.a << " b=" << c.b;
        lua_pop(L, 1);
    }
}

// Compiling must keep every new string and prototype reachable: a reader that collects
// garbage before handing out each byte would otherwise free them under the compiler.
struct ByteReader {
    const char *text;
    // Bytes not yet handed out; 0 makes the next call report the end of the input. Callers leave
    // out the terminating zero of the program text.
    size_t left;
    lua_State *collect_in;  // run a full collection before each byte, or null
    // Storage for the one-byte block being handed out. It lives in the reader because the compiler
    // uses the pointer after readOneByte returns, and the next call overwrites it, so the compiler
    // cannot rely on earlier input staying in place.
    char byte;
};

const char *readOneByte(lua_State *, void *data, size_t *size) {
    ByteReader *r = static_cast<ByteReader *>(data);
    // This comes before the end check, so a collection also runs on the call that reports the end
    // of the input, while the last tokens are still being compiled.
    if (r->collect_in != nullptr) lua_gc(r->collect_in, LUA_GCCOLLECT, 0);
    if (r->left == 0) return nullptr;
    r->byte = *r->text++;
    r->left--;
    *size = 1;
    return &r->byte;
}

// A small program that touches many parts of the compiler: constructor, concatenation, nested
// closure, captured parameter, interpolation and continue. Its result is "x=30!" from 10 + 20,
// then "13" from the loop that skips 2, then "nm", "captured" and "up". A change here must be
// carried into both tests that compare this result.
const char kProgram[] =
    "local t = {name = 'n' .. 'm', 10, 20}\n"
    "local function f(a, ...) return function() return a, 'up' end end\n"
    "local g = f('captured')\n"
    "local s = \"x=\\$t[1] + t[2]\\!\"\n"
    "for i = 1, 3 do if i == 2 then continue end s = s .. i end\n"
    "local x, y = g()\n"
    "return s .. t.name .. x .. y\n";

TEST_F(CompilerTest, CollectionDuringCompilation) {
    ByteReader r{kProgram, sizeof kProgram - 1, L, 0};
    ASSERT_EQ(lua_load(L, readOneByte, &r, "=test"), 0) << text(-1);
    // Once loading is done, the closure on the stack is what keeps the nested prototypes and
    // constants alive; collecting again before the call checks that they are all reachable from
    // it.
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << text(-1);
    EXPECT_EQ(text(-1), "x=30!13nmcapturedup");
    lua_pop(L, 1);
}

TEST_F(CompilerTest, OneByteBlocksCompileLikeOneBlock) {
    // No state to collect in: this run varies just the block size, so a difference in the listing
    // points at the stream or the lexer.
    ByteReader r{kProgram, sizeof kProgram - 1, nullptr, 0};
    ASSERT_EQ(lua_load(L, readOneByte, &r, "=test"), 0) << text(-1);
    const std::string bytewise = code(topPrototype());
    lua_pop(L, 1);
    // compile passes the same text through luaL_loadbuffer as a single block, which gives the
    // reference listing.
    EXPECT_EQ(bytewise, compile(kProgram));
}

// Every allocation of a compilation may fail: the result is a memory error (or, where the
// failure hits a vector at its limit, an ordinary error), never a crash or a leak.
TEST_F(CompilerTest, AllocationFailuresDuringCompilation) {
    const std::string source = kProgram;
    int failures = 0;
    // n selects the request that is refused, so each round fails one allocation later than the
    // round before. The loop ends at the first n the compilation never reaches; 2000 is a bound in
    // case that does not happen.
    for (long n = 1; n < 2000; n++) {
        alloc.refuseNth(n);
        const int status = load(source);
        // Refusals are lifted before the result is looked at, so that the test's own calls do not
        // run into them.
        alloc.allowAll();
        if (status == 0) {
            lua_pop(L, 1);
            break;
        }
        EXPECT_EQ(status, LUA_ERRMEM) << "request " << n << ": " << text(-1);
        lua_pop(L, 1);
        failures++;
    }
    // Without this check the test would pass emptily if the first compilation succeeded and no
    // request had been refused.
    EXPECT_GT(failures, 10);
    // The same state must still compile and run the program after all those aborted attempts.
    EXPECT_EQ(run(source), "x=30!13nmcapturedup");
}

// The stream: peeking at empty input, a zero-size block ending the input, block reads.
struct Blocks {
    std::vector<std::string> blocks;
    size_t next = 0;
    // Counts every call of the reader, including those that report the end, so a test can tell
    // when the stream asks for more.
    int calls = 0;
};

const char *readBlocks(lua_State *, void *data, size_t *size) {
    Blocks *b = static_cast<Blocks *>(data);
    b->calls++;
    if (b->next >= b->blocks.size()) return nullptr;
    // A reference and not a copy: the returned pointer has to stay valid after this function
    // returns, and it does because it points into the string held by the vector.
    const std::string &s = b->blocks[b->next++];
    *size = s.size();
    return s.data();
}

TEST_F(CompilerTest, ChunkStream) {
    Blocks empty;
    ChunkStream z;
    streamInit(L, &z, readBlocks, &empty);
    // Setting up the stream does not read ahead; the reader is first called when a byte is wanted.
    EXPECT_EQ(empty.calls, 0);
    EXPECT_EQ(streamPeekByte(&z), kEndOfStream);
    EXPECT_EQ(streamGetByte(&z), kEndOfStream);
    // The end is not remembered: the peek and the get each called the reader once.
    EXPECT_EQ(empty.calls, 2);  // asked again

    Blocks stop{{"ab", "", "cd"}};
    streamInit(L, &z, readBlocks, &stop);
    // Peeking does not consume, so the get that follows returns the same 'a'.
    EXPECT_EQ(streamPeekByte(&z), 'a');
    EXPECT_EQ(streamGetByte(&z), 'a');
    EXPECT_EQ(streamGetByte(&z), 'b');
    // "cd" is still waiting in the reader, but a block of size 0 counts as the end just as a null
    // pointer does.
    EXPECT_EQ(streamGetByte(&z), kEndOfStream);  // the empty block ends the input

    Blocks split{{"abc", "de", "f"}};
    streamInit(L, &z, readBlocks, &split);
    char buf[8] = {};
    EXPECT_EQ(streamGetByte(&z), 'a');
    // streamRead returns the number of bytes it could not deliver, so 0 is full success. With 'a'
    // already taken, the four bytes come from the rest of "abc" and all of "de", across a block
    // boundary.
    EXPECT_EQ(streamRead(&z, buf, 4), 0u);
    EXPECT_EQ(std::string(buf, 4), "bcde");
    // Three bytes are asked for and one is left, so the result is 3 - 1 = 2 missing. The byte that
    // was available is still stored at the start of buf.
    EXPECT_EQ(streamRead(&z, buf, 3), 2u);  // only "f" was left
    EXPECT_EQ(buf[0], 'f');
}

}  // namespace
