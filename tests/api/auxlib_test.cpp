// tests/api/auxlib_test.cpp: the auxiliary library seen from native code: argument checkers and
// their messages, error positions, registration of modules, references, buffers, loaders,
// string substitution and the standard panic function.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/playpen.h"

namespace {

// Owns one state for the length of a test, so a failed ASSERT, which returns from the test early,
// still closes it. Copying is deleted because two guards holding the same pointer would close the
// state twice.
struct StateGuard {
    lua_State *L = luaL_newstate();
    StateGuard() = default;
    StateGuard(const StateGuard &) = delete;
    StateGuard &operator=(const StateGuard &) = delete;
    ~StateGuard() {
        // luaL_newstate gives null when it runs out of memory, and lua_close needs a real state.
        if (L != nullptr)
            lua_close(L);
    }
};

// Copies by length rather than up to the first zero byte, so a three-byte result such as "a\0b"
// compares whole. A number on top is turned into a string in place by lua_tolstring; a value that
// is neither gives the marker text.
std::string topString(lua_State *L) {
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    return s != nullptr ? std::string(s, len) : std::string("<not a string>");
}

// Runs source text (chunk name "=t") and returns "" on success or the error message.
std::string runScript(lua_State *L, const char *source) {
    // The leading "=" makes the chunk name appear as it stands, which is why expected messages
    // start with "t:1:". A chunk that fails to load is not called; load and call errors both leave
    // one message on top.
    int status = luaL_loadbuffer(L, source, strlen(source), "=t");
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    if (status == 0)
        return "";
    // The text is copied before the pop, after which the state may collect the string. Popping
    // also keeps the stack level when several scripts run in one state.
    std::string msg = topString(L);
    lua_pop(L, 1);
    return msg;
}

// A temporary file removed at the end of the test.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string &contents) {
        // mkstemp replaces the six X characters in place, so the name has to be a writable array
        // and is copied to path only after the call.
        char name[] = "/tmp/auxlib_testXXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            // Writing by size keeps the zero bytes of a precompiled chunk.
            ssize_t written = write(fd, contents.data(), contents.size());
            (void)written;
            close(fd);
        }
    }
    ~TempFile() { remove(path.c_str()); }
};

// ---- Argument checks called from native code ----

// Each case is a native function body run through lua_pcall with the given arguments.
struct CheckCase {
    const char *label;
    lua_CFunction body;
    // Runs after the body has been pushed, so whatever it pushes becomes the body's arguments;
    // pushing nothing makes a call without arguments.
    std::function<void(lua_State *)> push_arguments;
    const char *expected_error;  // nullptr: must succeed
};

// The bodies report a wrong result by raising an error, so the status of lua_pcall covers both a
// failed check and a bad conversion.
int checkIntegerIs12(lua_State *L) {
    if (luaL_checkinteger(L, 1) != 12)
        luaL_error(L, "wrong integer");
    return 0;
}
int checkNumberAt1(lua_State *L) {
    luaL_checknumber(L, 1);
    return 0;
}
int checkAnyAt1(lua_State *L) {
    luaL_checkany(L, 1);
    return 0;
}
int checkTableAt2(lua_State *L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    return 0;
}
int checkStringAt1(lua_State *L) {
    luaL_checkstring(L, 1);
    return 0;
}
int checkOptionAt1(lua_State *L) {
    // The null entry ends the search for an option. The default is looked up in the same list, so
    // a nil argument gives "beta" and index 1, while "gamma" reaches the end and raises.
    static const char *const kList[] = {"alpha", "beta", nullptr};
    if (luaL_checkoption(L, 1, "beta", kList) != 1)
        luaL_error(L, "wrong option index");
    return 0;
}
int checkUdataAt1(lua_State *L) {
    luaL_checkudata(L, 1, "Point");
    return 0;
}
int checkHugeStack(lua_State *L) {
    luaL_checkstack(L, 9000, "too many things");
    return 0;
}
int checkOptionalInteger(lua_State *L) {
    // The case using this body pushes a single nil, so argument 1 is nil and argument 2 is absent;
    // both have to give the default.
    if (luaL_optinteger(L, 1, 42) != 42 || luaL_optnumber(L, 2, 1.5) != 1.5)
        luaL_error(L, "wrong default");
    return 0;
}

// The bodies are called straight from native code, so no script call supplies a function name or a
// line. That is why the messages say '?' and carry no position.
TEST(AuxlibChecks, MessagesAndConversions) {
    const std::vector<CheckCase> cases = {
        {"checkinteger on \"12\"", checkIntegerIs12, [](lua_State *L) { lua_pushstring(L, "12"); }, nullptr},
        {"checkinteger on a non-numeral", checkIntegerIs12, [](lua_State *L) { lua_pushstring(L, "1x"); },
         "bad argument #1 to '?' (number expected, got string)"},
        {"checknumber on no value", checkNumberAt1, [](lua_State *) {},
         "bad argument #1 to '?' (number expected, got no value)"},
        {"checknumber on the number 0", checkNumberAt1, [](lua_State *L) { lua_pushnumber(L, 0); }, nullptr},
        {"checkany on nil", checkAnyAt1, [](lua_State *L) { lua_pushnil(L); }, nullptr},
        {"checkany on no value", checkAnyAt1, [](lua_State *) {}, "bad argument #1 to '?' (value expected)"},
        {"checktype table", checkTableAt2, [](lua_State *L) { lua_pushnil(L); lua_pushnumber(L, 1); },
         "bad argument #2 to '?' (table expected, got number)"},
        {"checkstring on a table", checkStringAt1, [](lua_State *L) { lua_newtable(L); },
         "bad argument #1 to '?' (string expected, got table)"},
        {"checkstring on a number", checkStringAt1, [](lua_State *L) { lua_pushnumber(L, 3); }, nullptr},
        {"checkoption default", checkOptionAt1, [](lua_State *L) { lua_pushnil(L); }, nullptr},
        {"checkoption unknown", checkOptionAt1, [](lua_State *L) { lua_pushstring(L, "gamma"); },
         "bad argument #1 to '?' (invalid option 'gamma')"},
        {"checkudata without metatable", checkUdataAt1, [](lua_State *L) { lua_newuserdata(L, 4); },
         "bad argument #1 to '?' (Point expected, got userdata)"},
        {"checkudata on a table", checkUdataAt1, [](lua_State *L) { lua_newtable(L); },
         "bad argument #1 to '?' (Point expected, got table)"},
        // Regression: a light userdata given the registry metatable passed the check, and the
        // caller then read through its raw pointer.
        {"checkudata on a light userdata with the metatable", checkUdataAt1,
         [](lua_State *L) {
             // Light userdata share one metatable for the whole state instead of having one each,
             // so this setting would reach later cases if they did not each get a new state.
             lua_pushlightuserdata(L, L);
             luaL_newmetatable(L, "Point");
             lua_setmetatable(L, -2);
         },
         "bad argument #1 to '?' (Point expected, got userdata)"},
        {"checkstack beyond the limit", checkHugeStack, [](lua_State *) {}, "stack overflow (too many things)"},
        {"optinteger and optnumber defaults", checkOptionalInteger, [](lua_State *L) { lua_pushnil(L); }, nullptr},
    };
    for (const CheckCase &c : cases) {
        StateGuard s;
        lua_State *L = s.L;
        lua_pushcfunction(L, c.body);
        // Taken with the function already pushed, so the difference after push_arguments is the
        // argument count: top 1 before and 3 after two pushes gives 2.
        int before = lua_gettop(L);
        c.push_arguments(L);
        int status = lua_pcall(L, lua_gettop(L) - before, 0, 0);
        if (c.expected_error == nullptr) {
            // The text after << is evaluated only when the expectation fails, so topString then
            // finds the error message and not an empty stack.
            EXPECT_EQ(status, 0) << c.label << ": " << topString(L);
        } else {
            EXPECT_EQ(status, LUA_ERRRUN) << c.label;
            EXPECT_EQ(topString(L), c.expected_error) << c.label;
        }
    }
}

TEST(AuxlibChecks, CheckudataAcceptsTheRegisteredMetatable) {
    StateGuard s;
    lua_State *L = s.L;
    // Returns 1 when it creates the table and 0 when the name is taken, but pushes the table both
    // times, hence the two values popped below.
    EXPECT_EQ(luaL_newmetatable(L, "Point"), 1);
    EXPECT_EQ(luaL_newmetatable(L, "Point"), 0);  // the same table again
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    lua_pushcfunction(L, checkUdataAt1);
    lua_newuserdata(L, 8);
    luaL_getmetatable(L, "Point");
    lua_setmetatable(L, -2);
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), 0) << topString(L);
}

TEST(AuxlibChecks, OptlstringDefault) {
    StateGuard s;
    lua_State *L = s.L;
    lua_pushnil(L);
    // Starts at a value no case expects, so the checks show that the length was written, including
    // the 0 stored for a null default.
    size_t len = 99;
    EXPECT_STREQ(luaL_optlstring(L, 1, "ab", &len), "ab");
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(luaL_optlstring(L, 2, nullptr, &len), nullptr);  // absent, null default
    EXPECT_EQ(len, 0u);
    // Lands at index 2, which was absent a moment ago, so the same index now has to give the
    // argument and not the default.
    lua_pushstring(L, "xyz");
    EXPECT_STREQ(luaL_optlstring(L, 2, "ab", &len), "xyz");
    EXPECT_EQ(len, 3u);
}

// ---- Messages seen from scripts: positions and method calls ----

int tableThenNumber(lua_State *L) {
    // Checked before argument 2, so f(1) reports the wrong type of argument 1 although argument 2
    // is absent too.
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checknumber(L, 2);
    return 0;
}
int numberSelf(lua_State *L) {
    luaL_checknumber(L, 1);
    return 0;
}
int raiseWithPosition(lua_State *L) {
    return luaL_error(L, "boom %d", 7);
}

// In obj:m('x') the object is native argument 1 and 'x' is argument 2, but the script author wrote
// one argument, so the message says #1. Called as obj.m(obj, 'x') it stays #2. A failing self
// would become number 0, so it gets the "bad self" wording instead.
TEST(AuxlibChecks, MethodCallsShiftTheArgumentNumber) {
    StateGuard s;
    lua_State *L = s.L;
    // The names in the messages come from the call and not from this registration: the same
    // function is reported as 'f', 'm' or 'h'.
    lua_register(L, "f", tableThenNumber);
    lua_register(L, "g", numberSelf);
    lua_register(L, "raise", raiseWithPosition);
    ASSERT_EQ(runScript(L, "obj = {m = f, n = g}"), "");
    struct {
        const char *source;
        const char *message;
    } cases[] = {
        {"obj:m('x')", "t:1: bad argument #1 to 'm' (number expected, got string)"},
        {"obj.m(obj, 'x')", "t:1: bad argument #2 to 'm' (number expected, got string)"},
        {"\nobj:n()", "t:2: calling 'n' on bad self (number expected, got table)"},
        {"f(1)", "t:1: bad argument #1 to 'f' (table expected, got number)"},
        {"local h = f\nh({}, {})", "t:2: bad argument #2 to 'h' (number expected, got table)"},
        {"\n\nraise()", "t:3: boom 7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runScript(L, c.source), c.message) << c.source;
}

TEST(AuxlibChecks, WhereWithoutScriptIsEmpty) {
    StateGuard s;
    lua_State *L = s.L;
    // With no active function at level 1 there is no position to give, yet a string is still
    // pushed, so callers can concatenate it without testing.
    luaL_where(L, 1);
    EXPECT_EQ(topString(L), "");
}

// EXPECT_EXIT runs the block in a child process, so the exit does not end the test run. The
// expected text is a regular expression matched against standard error, which is why its literal
// parentheses are escaped.
TEST(AuxlibChecksDeathTest, UnprotectedErrorPanics) {
    // Outside any function there is no activation: the plain form of the message, raised
    // with no recovery point, reaches the standard panic function.
    EXPECT_EXIT(
        {
            lua_State *L = luaL_newstate();
            luaL_argerror(L, 3, "oops");
        },
        testing::ExitedWithCode(1), "PANIC: unprotected error in call to Lua API \\(bad argument #3 \\(oops\\)\\)");
}

// ---- Registration ----

int returnsOne(lua_State *L) {
    lua_pushinteger(L, 1);
    return 1;
}
int returnsTwo(lua_State *L) {
    lua_pushinteger(L, 2);
    return 1;
}

// The null pair ends each list. There are two lists so that a second registration under the same
// name can be seen to add to the first.
const luaL_Reg kFirstPart[] = {{"one", returnsOne}, {nullptr, nullptr}};
const luaL_Reg kSecondPart[] = {{"two", returnsTwo}, {nullptr, nullptr}};

// Raises, so it is run through lua_pcall. With the global a already a number, the path a.b cannot
// continue through it.
int registerConflicting(lua_State *L) {
    lua_pushnumber(L, 5);
    lua_setglobal(L, "a");
    luaL_register(L, "a.b", kFirstPart);
    return 0;
}

TEST(AuxlibRegister, DottedNamesLoadedTableAndConflicts) {
    StateGuard s;
    lua_State *L = s.L;
    luaL_register(L, "a.b", kFirstPart);
    // An absolute index keeps naming the module table while more values are pushed above it.
    int module = lua_gettop(L);
    lua_getglobal(L, "a");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "b");
    EXPECT_TRUE(lua_rawequal(L, -1, module)) << "global a.b is the module table";
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "a.b");
    EXPECT_TRUE(lua_rawequal(L, -1, module)) << "_LOADED[\"a.b\"] is the module table";
    // Drops the stack's references; the module is still held by _LOADED and by the global a, where
    // the second registration can find it.
    lua_settop(L, 0);

    luaL_register(L, "a.b", kSecondPart);  // extends the same table
    lua_getfield(L, -1, "one");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_getfield(L, -2, "two");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_settop(L, 0);

    // A separate state is needed because the first one already has a.b registered, so a changed
    // global there would not show a fresh name being blocked.
    StateGuard fresh;
    lua_pushcfunction(fresh.L, registerConflicting);
    EXPECT_EQ(lua_pcall(fresh.L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(topString(fresh.L), "name conflict for module 'a.b'");
}

TEST(AuxlibRegister, UpvaluesAndTableOnTop) {
    StateGuard s;
    lua_State *L = s.L;
    lua_newtable(L);
    lua_pushstring(L, "up1");
    lua_pushstring(L, "up2");
    // A null name means that no module is looked up or created: the functions go into the table
    // just below the two upvalues. The upvalues keep their push order, so "up1" is number 1.
    luaL_openlib(L, nullptr, kFirstPart, 2);
    ASSERT_EQ(lua_gettop(L), 1);  // the upvalues are popped, the table stays
    lua_getfield(L, 1, "one");
    ASSERT_STREQ(lua_getupvalue(L, -1, 1), "");
    EXPECT_EQ(topString(L), "up1");
    // lua_getupvalue pushed the value, so it is popped to bring the function back to index -1 for
    // the next read.
    lua_pop(L, 1);
    ASSERT_STREQ(lua_getupvalue(L, -1, 2), "");
    EXPECT_EQ(topString(L), "up2");
}

TEST(AuxlibRegister, FindpathReportsTheNonTablePart) {
    StateGuard s;
    lua_State *L = s.L;
    lua_newtable(L);
    lua_pushnumber(L, 1);
    lua_setfield(L, 1, "x");
    const char *name = "p.q.r";
    // Creates the missing tables p, q and r and leaves the last one on top. Null means that
    // nothing stood in the way.
    EXPECT_EQ(luaL_findpath(L, 1, name, 0), nullptr);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
    const char *bad = "x.y";
    // Comparing two char pointers with EXPECT_EQ compares addresses, so the result has to point
    // into the argument itself. The blocked part is "x", which holds a number, so the pointer is
    // to the start of the name.
    EXPECT_EQ(luaL_findpath(L, 1, bad, 0), bad);
    EXPECT_EQ(lua_gettop(L), 1) << "nothing left pushed";
    const char *deeper = "p.q.r.s";
    EXPECT_EQ(luaL_findpath(L, 1, deeper, 0), nullptr);
    lua_pop(L, 1);
    // With the path's table popped, index -2 below is the root table again, so n becomes a number
    // there and blocks "n.m".
    lua_pushnumber(L, 2);
    lua_setfield(L, -2, "n");
    EXPECT_STREQ(luaL_findpath(L, 1, "n.m", 0), "n.m");
}

// ---- References ----

TEST(AuxlibRef, FreeListReuse) {
    StateGuard s;
    lua_State *L = s.L;
    lua_newtable(L);
    int t = lua_gettop(L);
    int refs[3];
    for (int i = 0; i < 3; i++) {
        lua_pushinteger(L, 10 * (i + 1));
        // luaL_ref pops the value and returns the integer key it was stored under, so the stack is
        // back to the table alone after each round.
        refs[i] = luaL_ref(L, t);
    }
    EXPECT_EQ(refs[0], 1);
    EXPECT_EQ(refs[1], 2);
    EXPECT_EQ(refs[2], 3);
    EXPECT_EQ(lua_gettop(L), t);
    // Key 2 goes on the free list, so the next reference takes it instead of growing the table to
    // 4.
    luaL_unref(L, t, 2);
    lua_pushstring(L, "again");
    EXPECT_EQ(luaL_ref(L, -2), 2) << "a relative index works as well";
    lua_rawgeti(L, t, 2);
    EXPECT_EQ(topString(L), "again");
    lua_pop(L, 1);

    lua_pushnil(L);
    EXPECT_EQ(luaL_ref(L, t), LUA_REFNIL);
    EXPECT_EQ(lua_gettop(L), t);
    EXPECT_EQ(lua_objlen(L, t), 3u) << "nil stores nothing";
    // These two constants are not keys. Had either call put something on the free list, the next
    // reference would not be the new key 4.
    luaL_unref(L, t, LUA_REFNIL);  // ignored
    luaL_unref(L, t, LUA_NOREF);
    lua_pushboolean(L, 1);
    EXPECT_EQ(luaL_ref(L, t), 4);

    // Two frees are reused last-freed first.
    luaL_unref(L, t, 1);
    // Key 3 is now first in the free list and 1 second, so the next references are 3 and 1. The
    // list is then empty and four keys are in use, so the last one is 5.
    luaL_unref(L, t, 3);
    lua_pushboolean(L, 1);
    EXPECT_EQ(luaL_ref(L, t), 3);
    lua_pushboolean(L, 1);
    EXPECT_EQ(luaL_ref(L, t), 1);
    lua_pushboolean(L, 1);
    EXPECT_EQ(luaL_ref(L, t), 5);
}

// ---- Buffers ----

TEST(AuxlibBuffer, ManySingleCharactersKeepFewPieces) {
    StateGuard s;
    lua_State *L = s.L;
    lua_pushstring(L, "below");  // the buffer must leave what is below it alone
    int base = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    std::string expected;
    // Counts the stack slots the buffer uses for finished pieces. Native code is guaranteed just
    // 20 free slots on entry, so pieces have to be joined as they pile up and not kept until the
    // end.
    int max_pieces = 0;
    for (int i = 0; i < 10000; i++) {
        char c = static_cast<char>('a' + i % 26);
        luaL_addchar(&b, c);
        expected += c;
        max_pieces = std::max(max_pieces, lua_gettop(L) - base);
    }
    luaL_pushresult(&b);
    EXPECT_EQ(lua_gettop(L), base + 1);
    EXPECT_EQ(topString(L), expected);
    EXPECT_LE(max_pieces, 10);
    lua_pop(L, 1);
    EXPECT_EQ(topString(L), "below");
}

TEST(AuxlibBuffer, MixedPiecesConcatenateInOrder) {
    StateGuard s;
    lua_State *L = s.L;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    std::string expected;
    int max_pieces = 0;
    for (int i = 0; i < 300; i++) {
        // Lengths vary from 0 to below 1500, so pieces both fit in and overflow the space left in
        // the buffer. For i = 42, 1554 % 1500 gives 54 letters 'Q'; i = 0 gives an empty piece.
        std::string piece(static_cast<size_t>((i * 37) % 1500), static_cast<char>('A' + i % 26));
        if (i % 3 == 0) {
            lua_pushlstring(L, piece.data(), piece.size());
            // Takes the value on top and pops it. It has to sit directly above the buffer's own
            // pieces, so nothing else may be left on the stack between buffer calls.
            luaL_addvalue(&b);
        } else if (i % 3 == 1) {
            luaL_addlstring(&b, piece.data(), piece.size());
        } else {
            lua_pushnumber(L, i);  // numbers are converted
            luaL_addvalue(&b);
            // The buffer receives the number's text and not the letters made above, so the
            // expected piece is replaced to match.
            piece = std::to_string(i);
        }
        expected += piece;
        max_pieces = std::max(max_pieces, lua_gettop(L));
    }
    // Gives raw space to write into. The bytes become part of the result only through
    // luaL_addsize, so no terminating zero is needed.
    char *space = luaL_prepbuffer(&b);
    memcpy(space, "tail", 4);
    luaL_addsize(&b, 4);
    expected += "tail";
    luaL_pushresult(&b);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(topString(L), expected);
    EXPECT_LE(max_pieces, 12);

    luaL_buffinit(L, &b);
    luaL_pushresult(&b);
    EXPECT_EQ(topString(L), "") << "an empty buffer gives the empty string";
}

// Search and replacement texts are taken literally: "." matches just a dot, and "%s" is copied
// unchanged. In "aaa" the match at offset 0 is replaced and the search goes on at offset 2,
// leaving "ba".
TEST(AuxlibBuffer, Gsub) {
    StateGuard s;
    lua_State *L = s.L;
    struct {
        const char *s, *p, *r, *expected;
    } cases[] = {
        {"a.b.c", ".", "/", "a/b/c"},
        {"no match", "x", "y", "no match"},
        {"..", ".", "", ""},
        {"aaa", "aa", "b", "ba"},  // left to right, not overlapping
        {"./a", "./", "%s", "%sa"},
        {"abc", "", "x", "abc"},  // an empty pattern changes nothing (and must not loop)
    };
    for (const auto &c : cases) {
        // The returned pointer belongs to the string left on the stack, so it is compared before
        // the pop.
        const char *result = luaL_gsub(L, c.s, c.p, c.r);
        EXPECT_STREQ(result, c.expected) << c.s;
        EXPECT_EQ(topString(L), c.expected);
        lua_pop(L, 1);
    }
}

// ---- Loading ----

TEST(AuxlibLoad, HashFirstLineKeepsLineNumbers) {
    StateGuard s;
    lua_State *L = s.L;
    // The first line is skipped but its line break must still count: the error stands on the third
    // line of the file and has to be reported as ":3:".
    TempFile file("#!/usr/bin/env playpen-run\n\nx = = 1\n");
    EXPECT_EQ(luaL_loadfile(L, file.path.c_str()), LUA_ERRSYNTAX);
    std::string msg = topString(L);
    EXPECT_NE(msg.find(":3:"), std::string::npos) << msg;
    EXPECT_EQ(lua_gettop(L), 1) << "only the message, the chunk name is removed";

    TempFile good("# comment line\nreturn 7\n");
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadfile(L, good.path.c_str()), 0) << topString(L);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << topString(L);
    EXPECT_EQ(lua_tointeger(L, -1), 7);

    // Skipping the first line has to stop at the end of the file as well as at a line break. What
    // remains is an empty chunk, which compiles.
    TempFile only_hash("#no newline at all");
    lua_settop(L, 0);
    EXPECT_EQ(luaL_loadfile(L, only_hash.path.c_str()), 0) << topString(L);
}

TEST(AuxlibLoad, MissingFileAndUnreadableFile) {
    StateGuard s;
    lua_State *L = s.L;
    lua_pushstring(L, "keep");
    const char *name = "/nonexistent-dir/missing.lua";
    EXPECT_EQ(luaL_loadfile(L, name), LUA_ERRFILE);
    // The reason is taken from strerror, so the comparison follows the platform's own wording.
    EXPECT_EQ(topString(L), std::string("cannot open ") + name + ": " + strerror(ENOENT));
    EXPECT_EQ(lua_gettop(L), 2);

    lua_settop(L, 0);
    // Opening succeeds here and the first read fails, which reaches the error path that a missing
    // file cannot.
    EXPECT_EQ(luaL_loadfile(L, "/tmp"), LUA_ERRFILE) << "a directory opens but cannot be read";
    EXPECT_EQ(topString(L), std::string("cannot read /tmp: ") + strerror(EISDIR));
    EXPECT_EQ(lua_gettop(L), 1);
}

// Writer for lua_dump, which may hand over the chunk in several blocks, so each is appended to the
// string behind ud. Returning 0 asks for the next block; another value would stop the dump.
int collectBytes(lua_State *, const void *p, size_t sz, void *ud) {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
    return 0;
}

TEST(AuxlibLoad, PrecompiledFileIsReadInBinaryMode) {
    StateGuard s;
    lua_State *L = s.L;
    const char *source = "local a, b = ... return a * b";
    ASSERT_EQ(luaL_loadstring(L, source), 0) << topString(L);
    std::string bytes;
    ASSERT_EQ(lua_dump(L, collectBytes, &bytes), 0);
    // Removes the compiled original, so the 42 below can come only from the function loaded from
    // the file.
    lua_settop(L, 0);
    // The prefixed form makes the loader skip a text line and then still recognise the binary
    // chunk that follows it.
    for (const std::string &prefix : {std::string(), std::string("#!shebang\n")}) {
        TempFile file(prefix + bytes);
        ASSERT_EQ(luaL_loadfile(L, file.path.c_str()), 0) << topString(L);
        lua_pushnumber(L, 6);
        lua_pushnumber(L, 7);
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << topString(L);
        EXPECT_EQ(lua_tointeger(L, -1), 42);
        lua_settop(L, 0);
    }
}

TEST(AuxlibLoad, BuffersAndStrings) {
    StateGuard s;
    lua_State *L = s.L;
    EXPECT_EQ(luaL_loadbuffer(L, "", 0, "=empty"), 0) << "an empty chunk compiles";
    lua_settop(L, 0);
    EXPECT_EQ(luaL_loadstring(L, "x = = 1"), LUA_ERRSYNTAX);
    std::string msg = topString(L);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(msg.rfind("[string \"x = = 1\"]:1:", 0), 0u) << "the text is the chunk name: " << msg;
    lua_settop(L, 0);
    const char with_zero[] = "return 'a\0b'";
    // The size comes from the array because the text contains a zero byte: sizeof is 13, less the
    // terminator 12. strlen would stop at 9, inside the string literal.
    ASSERT_EQ(luaL_loadbuffer(L, with_zero, sizeof(with_zero) - 1, "=z"), 0) << topString(L);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(topString(L), std::string("a\0b", 3));
    lua_settop(L, 0);
    EXPECT_EQ(luaL_dostring(L, "return 1 + 2"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
}

// ---- Metafields ----

int tostringMeta(lua_State *L) {
    lua_pushfstring(L, "object of %s", luaL_typename(L, 1));
    return 1;
}

TEST(AuxlibMeta, GetmetafieldAndCallmeta) {
    StateGuard s;
    lua_State *L = s.L;
    lua_newtable(L);  // the object
    EXPECT_EQ(luaL_getmetafield(L, 1, "__tostring"), 0);
    EXPECT_EQ(luaL_callmeta(L, 1, "__tostring"), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_newtable(L);
    lua_pushcfunction(L, tostringMeta);
    lua_setfield(L, -2, "__tostring");
    // Pops the metatable, leaving the object alone at index 1, which the stack checks below count
    // on.
    lua_setmetatable(L, 1);
    EXPECT_EQ(luaL_getmetafield(L, 1, "__missing"), 0);
    EXPECT_EQ(lua_gettop(L), 1) << "a missing field leaves nothing";
    EXPECT_EQ(luaL_getmetafield(L, 1, "__tostring"), 1);
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 1);
    lua_pushnil(L);  // the relative index -2 must still name the object
    // The call pushes the metamethod before its argument. If -2 were read after that push, it
    // would name the nil, so the index has to be resolved first.
    EXPECT_EQ(luaL_callmeta(L, -2, "__tostring"), 1);
    EXPECT_EQ(topString(L), "object of table");
}

}  // namespace

namespace {

// ---- Opening the standard libraries ----

TEST(AuxlibOpen, OpenlibsRegistersEveryLibrary) {
    StateGuard s;
    lua_State *L = s.L;
    // A value already present shows both extra pushes and extra pops by the openers.
    lua_pushstring(L, "below");
    luaL_openlibs(L);
    EXPECT_EQ(lua_gettop(L), 1) << "openlibs leaves the stack as it was";
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    int loaded = lua_gettop(L);
    for (const char *name : {"_G", "coroutine", "package", "table", "io", "os", "string", "math", "debug"}) {
        lua_getfield(L, loaded, name);
        EXPECT_TRUE(lua_istable(L, -1)) << name << " in _LOADED";
        if (strcmp(name, "_G") == 0) {
            // The global table is reached through its pseudo-index, which takes no stack slot, so
            // there is nothing more to pop in this branch.
            EXPECT_TRUE(lua_rawequal(L, -1, LUA_GLOBALSINDEX)) << "_LOADED._G is the global table";
        } else {
            lua_getglobal(L, name);
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "global " << name << " is its _LOADED entry";
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_getglobal(L, "_VERSION");
    EXPECT_EQ(topString(L), "Lua 5.1");
}

TEST(AuxlibOpen, BaseOpenerReturnsGlobalsAndCoroutines) {
    StateGuard s;
    lua_State *L = s.L;
    lua_pushcfunction(L, luaopen_base);
    // Keeps all results, so the count checked next is what the opener really returned: the global
    // table at 1 and the coroutine table at 2. lua_call is unprotected, so an error in the opener
    // would end in the panic function.
    lua_call(L, 0, LUA_MULTRET);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_rawequal(L, 1, LUA_GLOBALSINDEX));
    lua_getglobal(L, "coroutine");
    EXPECT_TRUE(lua_rawequal(L, -1, 2));
    lua_getfield(L, 2, "wrap");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_getglobal(L, "_G");
    EXPECT_TRUE(lua_rawequal(L, -1, 1)) << "_G refers to the global table";
}

}  // namespace
