// tests/api/stack_test.cpp: the virtual stack seen from native code: index translation with the
// pseudo-indices, stack manipulation, lua_checkstack limits, conversions (integer rounding,
// strings in place, registered string hooks), metatables per type, concatenation counts,
// traversal, upvalues of native closures and the collector options.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/call.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

// Drives the native interface call by call and checks both what each call returns and what it
// leaves on the stack. The tests start from the state L that the base fixture provides and mostly
// address values by absolute slot, so the order of the pushes in a test decides which slot every
// later line means. Where a running function matters, a native function is pushed and called, and
// its own checks run inside that call. StrHookTest builds on the same helpers to add userdata that
// carry a string hook. Code that changes a test has to keep count of what each call pops or
// pushes.
class StackTest : public EngineTest {
protected:
    // The stack as text: numbers, strings and type names, separated by blanks.
    std::string dump() {
        std::string out;
        for (int i = 1; i <= lua_gettop(L); i++) {
            if (i > 1) out += ' ';
            int t = lua_type(L, i);
            if (t == LUA_TNUMBER || t == LUA_TSTRING) {
                // lua_tolstring turns a number into a string in its own slot, so the text is taken
                // from a copy that is popped again. Without the copy, dumping the stack would
                // change the types that later checks look at.
                lua_pushvalue(L, i);  // keep numbers as numbers on the stack
                out += text(-1);
                lua_pop(L, 1);
            } else {
                out += lua_typename(L, t);
            }
        }
        return out;
    }
    void pushNumbers(int from, int to) {
        for (int i = from; i <= to; i++) lua_pushinteger(L, i);
    }
};

TEST_F(StackTest, SetTopFillsWithNilAndPops) {
    lua_settop(L, 3);
    EXPECT_EQ(dump(), "nil nil nil");
    // A negative argument names the slot that becomes the new top: with three values, -2 is slot
    // 2, so one value is dropped.
    lua_settop(L, -2);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(StackTest, InsertRemoveReplaceMoveValues) {
    // Every operation starts from 1 2 3 4 5 with 5 on top. Insert moves the top value down, so
    // inserting at 2 gives 1 5 2 3 4; replace pops the top and writes it into the slot, so
    // replacing 1 gives 5 2 3 4. Copying absent slot 9 pushes nil and raises nothing.
    struct Case {
        const char *name;
        void (*op)(lua_State *);
        const char *expected;
    } cases[] = {
        {"insert at 2", [](lua_State *L) { lua_insert(L, 2); }, "1 5 2 3 4"},
        {"insert at top", [](lua_State *L) { lua_insert(L, -1); }, "1 2 3 4 5"},
        {"remove 1", [](lua_State *L) { lua_remove(L, 1); }, "2 3 4 5"},
        {"remove -2", [](lua_State *L) { lua_remove(L, -2); }, "1 2 3 5"},
        {"replace 1", [](lua_State *L) { lua_replace(L, 1); }, "5 2 3 4"},
        {"pushvalue 2", [](lua_State *L) { lua_pushvalue(L, 2); }, "1 2 3 4 5 2"},
        {"pushvalue absent", [](lua_State *L) { lua_pushvalue(L, 9); }, "1 2 3 4 5 nil"},
    };
    for (const Case &c : cases) {
        lua_settop(L, 0);
        pushNumbers(1, 5);
        c.op(L);
        EXPECT_EQ(dump(), c.expected) << c.name;
    }
}

// Uses EXPECT checks throughout, because the ASSERT macros return without a value and so do not
// compile in a function that returns int. What the caller must see afterwards is left in the
// second upvalue and in the global "new_env", as no results are returned.
int probeIndices(lua_State *L) {
    // Called as a closure with upvalues "up1", "up2" and two arguments.
    EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
    EXPECT_EQ(lua_type(L, 2), LUA_TSTRING);
    EXPECT_EQ(lua_type(L, 3), LUA_TNONE);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    EXPECT_EQ(lua_type(L, -2), LUA_TNUMBER);
    EXPECT_STREQ(lua_tostring(L, lua_upvalueindex(1)), "up1");
    EXPECT_STREQ(lua_tostring(L, lua_upvalueindex(2)), "up2");
    // The closure has two upvalues, so 3 is the first index past the end. Such an index reads as
    // no value, which is distinct from an upvalue holding nil.
    EXPECT_EQ(lua_type(L, lua_upvalueindex(3)), LUA_TNONE);
    EXPECT_EQ(lua_type(L, lua_upvalueindex(200)), LUA_TNONE);
    // The environment is the closure's own, here the table stored under "env".
    lua_getfield(L, LUA_GLOBALSINDEX, "env");
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_ENVIRONINDEX));
    lua_pop(L, 1);
    // Replacing an upvalue is seen by the next read.
    lua_pushstring(L, "changed");
    lua_replace(L, lua_upvalueindex(2));
    EXPECT_STREQ(lua_tostring(L, lua_upvalueindex(2)), "changed");
    // Replacing the environment changes the running function's.
    lua_newtable(L);
    // lua_replace pops what it stores, so a copy is consumed there and the original stays on top
    // for the identity check.
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_ENVIRONINDEX);
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_ENVIRONINDEX));
    lua_pushvalue(L, -1);
    // LUA_GLOBALSINDEX still reaches the globals after the environment was replaced, which lets
    // the test fetch this table and compare it once the call is over.
    lua_setfield(L, LUA_GLOBALSINDEX, "new_env");
    return 0;
}

TEST_F(StackTest, IndexTranslationInsideANativeClosure) {
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "env");
    lua_pushstring(L, "up1");
    lua_pushstring(L, "up2");
    lua_pushcclosure(L, probeIndices, 2);
    lua_getfield(L, LUA_GLOBALSINDEX, "env");
    // The closure lies below the table at -2. lua_setfenv pops the table, leaving the closure on
    // top, and returns 1 because a function can have an environment.
    ASSERT_EQ(lua_setfenv(L, -2), 1);
    lua_pushvalue(L, -1);  // keep the closure to look at it afterwards
    lua_pushinteger(L, 10);
    lua_pushstring(L, "x");
    ASSERT_EQ(lua_pcall(L, 2, 0, 0), 0) << text(-1);
    // Slot 1 and the copy that was called are the same closure, so the upvalue replaced during the
    // call is visible here. lua_getupvalue also pushes the value, which the next lines read and
    // pop.
    EXPECT_STREQ(lua_getupvalue(L, 1, 2), "");
    EXPECT_EQ(text(-1), "changed");
    lua_pop(L, 1);
    lua_getfenv(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "new_env");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
}

TEST_F(StackTest, IndexTranslationOutsideAnyFunction) {
    lua_pushinteger(L, 1);
    lua_pushboolean(L, 1);
    EXPECT_EQ(lua_type(L, 5), LUA_TNONE);
    EXPECT_EQ(lua_type(L, 3), LUA_TNONE);
    EXPECT_EQ(lua_type(L, -2), LUA_TNUMBER);
    EXPECT_EQ(lua_type(L, LUA_REGISTRYINDEX), LUA_TTABLE);
    EXPECT_EQ(lua_type(L, LUA_GLOBALSINDEX), LUA_TTABLE);
    // No native closure is running at this level, so there are no upvalues to address and even the
    // first index gives no value.
    EXPECT_EQ(lua_type(L, lua_upvalueindex(1)), LUA_TNONE);
    EXPECT_FALSE(lua_rawequal(L, LUA_REGISTRYINDEX, LUA_GLOBALSINDEX));
    EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
    // Indexed by type tag, starting at LUA_TNIL, which is 0. "userdata" appears twice because
    // light userdata (2) and full userdata (7) are separate tags with one name.
    const char *names[] = {"nil", "boolean", "userdata", "number", "string", "table", "function", "userdata", "thread"};
    for (int t = 0; t <= LUA_TTHREAD; t++) EXPECT_STREQ(lua_typename(L, t), names[t]) << t;
    // An absent index is never equal, not even to another absent one.
    EXPECT_EQ(lua_rawequal(L, 7, 8), 0);
    EXPECT_EQ(lua_equal(L, 1, 7), 0);
    EXPECT_EQ(lua_lessthan(L, 7, 1), 0);
    EXPECT_EQ(lua_toboolean(L, 7), 0);
    EXPECT_EQ(lua_toboolean(L, 2), 1);
}

void replaceEnvironmentAtFrameZero(lua_State *L, void *) {
    lua_newtable(L);
    lua_replace(L, LUA_ENVIRONINDEX);
}

TEST_F(StackTest, ReplacingTheEnvironmentWithoutAFunctionRaises) {
    // The body has to run without a native function of its own around it. Inside a closure the
    // same lua_replace succeeds, as probeIndices shows, and no error would be raised.
    int status = runProtected(L, replaceEnvironmentAtFrameZero, nullptr);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(text(-1), "no calling environment");
}

TEST_F(StackTest, CheckStackLimits) {
    // The limit is 8000 slots, counted together with those already in use. On an empty stack 8001
    // is refused; with 10 values 7991 would make 8001 and is refused, while 7990 makes exactly
    // 8000. A refusal is reported by 0, not by an error.
    EXPECT_EQ(lua_checkstack(L, 8001), 0);
    pushNumbers(1, 10);
    EXPECT_EQ(lua_checkstack(L, 7991), 0);
    EXPECT_EQ(lua_checkstack(L, 7990), 1);
    // The secured slots are usable and the earlier values survive the growth.
    for (int i = 11; i <= 8000; i++) lua_pushinteger(L, i);
    EXPECT_EQ(lua_gettop(L), 8000);
    // Samples slots 1, 998, 1995 and so on up to 7977; the step misses the last slot, so 8000 is
    // checked separately.
    for (int i = 1; i <= 8000; i += 997) EXPECT_EQ(lua_tointeger(L, i), i);
    EXPECT_EQ(lua_tointeger(L, 8000), 8000);
    EXPECT_EQ(lua_checkstack(L, 1), 0);
    EXPECT_EQ(lua_checkstack(L, 0), 1);
}

TEST_F(StackTest, XmoveKeepsOrder) {
    lua_State *co = lua_newthread(L);
    pushNumbers(1, 4);
    // L holds the thread in slot 1 and the numbers 1 to 4 above it. Moving three takes 2, 3 and 4
    // in that order, so slot i of co holds i + 1, and L keeps the thread and the 1.
    lua_xmove(L, co, 3);
    EXPECT_EQ(lua_gettop(L), 2);
    ASSERT_EQ(lua_gettop(co), 3);
    for (int i = 1; i <= 3; i++) EXPECT_EQ(lua_tointeger(co, i), i + 1);
    // With the same thread as source and target the move does nothing, so the count stays 3.
    lua_xmove(co, co, 2);
    EXPECT_EQ(lua_gettop(co), 3);
}

TEST_F(StackTest, IntegerConversionRoundsToNearestEven) {
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. Values outside the int range
    // keep their low 32 bits: 4294967301 is 2^32 + 5 and gives 5, 2147483648 wraps to INT_MIN, and
    // -2147483649 wraps to INT_MAX.
    struct Case {
        double x;
        lua_Integer expected;
    } cases[] = {
        {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {2.7, 3}, {-2.7, -3}, {0.5, 0}, {1.5, 2},
        {2147483648.0, INT_MIN}, {2147483647.0, INT_MAX}, {4294967301.0, 5}, {-2147483649.0, INT_MAX},
    };
    for (const Case &c : cases) {
        lua_pushnumber(L, c.x);
        EXPECT_EQ(lua_tointeger(L, -1), c.expected) << c.x;
        lua_pop(L, 1);
    }
    struct Other {
        const char *s;
        lua_Integer expected;
    } strings[] = {{"10", 10}, {" 0x10 ", 16}, {"2.5", 2}, {"1e2", 100}, {"abc", 0}, {"", 0}};
    // A string is first read as a number and then rounded by the same rule, so "2.5" gives 2. Text
    // that is no number gives 0 and raises no error.
    for (const Other &c : strings) {
        lua_pushstring(L, c.s);
        EXPECT_EQ(lua_tointeger(L, -1), c.expected) << c.s;
        lua_pop(L, 1);
    }
    lua_newtable(L);
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    // The 0 from the conversions above could also be a real zero; only lua_isnumber tells the two
    // apart.
    EXPECT_EQ(lua_isnumber(L, -1), 0);
    EXPECT_EQ(lua_tointeger(L, 5), 0);
}

TEST_F(StackTest, ToStringConvertsNumbersInPlace) {
    lua_pushinteger(L, 10);
    lua_pushnumber(L, 0.1);
    // The 99 is a marker: it shows that the call really writes the length, on success here and as
    // 0 for nil further down.
    size_t len = 99;
    EXPECT_STREQ(lua_tolstring(L, 1, &len), "10");
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
    EXPECT_EQ(lua_objlen(L, 2), 3u);  // "0.1", converted in place as well
    EXPECT_EQ(lua_type(L, 2), LUA_TSTRING);
    lua_pushnil(L);
    len = 99;
    EXPECT_EQ(lua_tolstring(L, -1, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(lua_tolstring(L, 9, &len), nullptr);
    EXPECT_EQ(lua_isstring(L, -1), 0);
    // The length is passed explicitly, so the zero byte in the middle counts as content and the
    // length is 3, not 1.
    lua_pushlstring(L, "a\0b", 3);
    EXPECT_EQ(lua_objlen(L, -1), 3u);
}

const char *fixedTextHook(lua_State *, int, size_t *len) {
    if (len != nullptr) *len = 5;
    return "hooky";
}

// Fails the test as soon as it is called, whatever the caller then does with the returned text.
const char *unregisteredHook(lua_State *, int, size_t *len) {
    ADD_FAILURE() << "an unregistered hook was called";
    if (len != nullptr) *len = 3;
    return "bad";
}

class StrHookTest : public StackTest {
protected:
    // A full userdata whose metatable holds p under "__strhook", at the top.
    void pushHooked(void *p) {
        lua_newuserdata(L, 8);
        lua_newtable(L);
        lua_pushlightuserdata(L, p);
        lua_setfield(L, -2, "__strhook");
        // Pops the metatable, which leaves the userdata on top as the callers expect.
        lua_setmetatable(L, -2);
    }
};

TEST_F(StrHookTest, RegisteredHookGivesTheUserdataAStringForm) {
    lua_registerstrhook(L, fixedTextHook);
    lua_registerstrhook(L, fixedTextHook);  // registering twice is harmless
    // The hook is recognised by its address: the light userdata in the metatable has to hold the
    // same pointer that was registered.
    pushHooked(reinterpret_cast<void *>(fixedTextHook));
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s, len), "hooky");
    // Only lua_tolstring consults the hook.
    EXPECT_EQ(lua_isstring(L, -1), 0);
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    // The auxiliary string checks read through lua_tolstring and so accept the userdata.
    lua_pushcfunction(L, [](lua_State *L1) {
        size_t n = 0;
        const char *s1 = luaL_checklstring(L1, 1, &n);
        lua_pushlstring(L1, s1, n);
        return 1;
    });
    // lua_pcall wants the function below its argument, but the userdata was pushed first, so the
    // function is moved beneath it.
    lua_insert(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << text(-1);
    EXPECT_EQ(text(-1), "hooky");
}

TEST_F(StrHookTest, UnregisteredPointerIsNeverCalled) {
    static char buffer[16] = "not code at all";
    // One pointer is a real function with the right signature that was never registered, the other
    // points at plain data. Both must be turned down by comparing the pointer, since calling the
    // second would run data as code.
    for (void *p : {reinterpret_cast<void *>(unregisteredHook), static_cast<void *>(buffer)}) {
        pushHooked(p);
        size_t len = 99;
        EXPECT_EQ(lua_tolstring(L, -1, &len), nullptr);
        EXPECT_EQ(len, 0u);
        lua_pop(L, 1);
    }
    // A hook that is not a light userdata is ignored as well.
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "text");
    lua_setfield(L, -2, "__strhook");
    lua_setmetatable(L, -2);
    EXPECT_EQ(lua_tolstring(L, -1, nullptr), nullptr);
}

TEST_F(StackTest, MetatablesOfOtherTypesAreShared) {
    lua_pushnumber(L, 1);
    EXPECT_EQ(lua_getmetatable(L, 1), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_newtable(L);
    // Numbers have one metatable for the whole type, so setting it through the 1 in slot 1 also
    // gives it to the 99 pushed next. Tables and full userdata have one per object instead.
    EXPECT_EQ(lua_setmetatable(L, 1), 1);
    lua_pushnumber(L, 99);
    ASSERT_EQ(lua_getmetatable(L, -1), 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_pushstring(L, "strings have none");
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    // nil removes it again
    lua_pushnumber(L, 5);
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
}

TEST_F(StackTest, ConcatCounts) {
    lua_concat(L, 0);
    EXPECT_EQ(dump(), "");
    // dump() gives the same text for an empty stack and for a string of length zero, so the type
    // is needed to show that something was pushed.
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
    lua_pushinteger(L, 5);
    lua_concat(L, 1);
    // A count of 1 leaves the value untouched, so the number is not converted to a string.
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    lua_settop(L, 0);
    lua_pushstring(L, "a");
    lua_pushinteger(L, 1);
    lua_pushstring(L, "b");
    lua_concat(L, 3);
    EXPECT_EQ(dump(), "a1b");
}

TEST_F(StackTest, NextVisitsEveryPairOnce) {
    // The sizes only reserve room; the third array element goes beyond the two slots asked for.
    lua_createtable(L, 2, 2);
    for (int i = 1; i <= 3; i++) {
        lua_pushinteger(L, i * 10);
        lua_rawseti(L, 1, i);
    }
    lua_pushstring(L, "v");
    lua_setfield(L, 1, "k");
    int sum = 0, count = 0;
    lua_pushnil(L);
    // Each round pops the old key and pushes the next key and its value, so the body pops just the
    // value and leaves the key for the following call. The key is inspected with lua_type, as
    // converting it to a string in place would confuse the traversal. Integer keys contribute 10 +
    // 20 + 30 = 60, and "k" makes the fourth pair. The last call pops the key and pushes nothing.
    while (lua_next(L, 1)) {
        count++;
        if (lua_type(L, -2) == LUA_TNUMBER) sum += static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(sum, 60);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_rawgeti(L, 1, 2);
    EXPECT_EQ(lua_tointeger(L, -1), 20);
    lua_pushstring(L, "k");
    lua_rawget(L, 1);
    EXPECT_EQ(text(-1), "v");
}

TEST_F(StackTest, UpvaluesOfNativeClosures) {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushcclosure(L, [](lua_State *) { return 0; }, 2);
    EXPECT_STREQ(lua_getupvalue(L, 1, 1), "");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    // Valid upvalue numbers here are 1 and 2. For 3 and 0 the result is null and nothing is
    // pushed, which the count of 1 below confirms.
    EXPECT_EQ(lua_getupvalue(L, 1, 3), nullptr);
    EXPECT_EQ(lua_getupvalue(L, 1, 0), nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushstring(L, "new");
    // A successful set pops the value; the failing one further down leaves its nil in place, so
    // the stack then holds the closure, "new" and nil.
    EXPECT_STREQ(lua_setupvalue(L, 1, 2), "");
    EXPECT_EQ(lua_gettop(L), 1);
    lua_getupvalue(L, 1, 2);
    EXPECT_EQ(text(-1), "new");
    lua_pushnil(L);
    EXPECT_EQ(lua_setupvalue(L, 1, 5), nullptr);
    EXPECT_EQ(lua_gettop(L), 3);  // nothing popped
    lua_pushinteger(L, 3);
    EXPECT_EQ(lua_getupvalue(L, -1, 1), nullptr);  // not a function
    EXPECT_EQ(lua_iscfunction(L, 1), 1);
    EXPECT_NE(lua_tocfunction(L, 1), nullptr);
}

TEST_F(StackTest, CollectorOptions) {
    // Setting a parameter returns the previous value, so the first call reads the initial 200 and
    // the second both checks the 150 and restores it. The step multiplier is tested the same way.
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 200), 150);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 200), 300);
    EXPECT_EQ(lua_gc(L, 42, 0), -1);
    // Stopped: allocating much more than the threshold runs no step, so garbage stays.
    EXPECT_EQ(lua_gc(L, LUA_GCSTOP, 0), 0);
    int before = lua_gc(L, LUA_GCCOUNT, 0);
    for (int i = 0; i < 2000; i++) {
        lua_newtable(L);
        lua_pop(L, 1);
    }
    int grown = lua_gc(L, LUA_GCCOUNT, 0);
    // LUA_GCCOUNT is in kilobytes. Growth of more than 50 over 2000 tables needs only about 26
    // bytes for each, so the check does not depend on the exact table size.
    EXPECT_GT(grown, before + 50);
    EXPECT_EQ(L->shared->gc_phase, 0);
    // Restarted: the next check is due at once.
    EXPECT_EQ(lua_gc(L, LUA_GCRESTART, 0), 0);
    EXPECT_EQ(L->shared->gc_threshold, L->shared->total_bytes);
    EXPECT_EQ(lua_gc(L, LUA_GCCOLLECT, 0), 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), grown - 50);
    // A large step completes a cycle.
    EXPECT_EQ(lua_gc(L, LUA_GCSTEP, 100000), 1);
}

// Records (t, k, v) of "__newindex" and answers "__index" with k .. "!".
int recordNewindex(lua_State *L) {
    // The arguments are the table, the key and the value in slots 1 to 3. Key and value are copied
    // in the order lua_rawset takes them, and the raw store writes into the log, held as upvalue
    // 1, without calling metamethods.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, lua_upvalueindex(1));
    return 0;
}

int answerIndex(lua_State *L) {
    lua_pushvalue(L, 2);
    lua_pushstring(L, "!");
    lua_concat(L, 2);
    return 1;
}

TEST_F(StackTest, GetAndSetGoThroughMetamethods) {
    lua_newtable(L);  // 1: the log of assignments
    lua_newtable(L);  // 2: the proxy
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, recordNewindex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, answerIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, 2);

    lua_pushinteger(L, 5);
    lua_setfield(L, 2, "field");
    lua_pushstring(L, "key");
    lua_pushstring(L, "value");
    lua_settable(L, 2);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_getfield(L, 1, "field");
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_getfield(L, 1, "key");
    EXPECT_EQ(text(-1), "value");
    lua_settop(L, 2);
    lua_pushstring(L, "field");
    // The raw read is essential: an ordinary one would reach answerIndex and return "field!" for
    // the missing key.
    lua_rawget(L, 2);
    EXPECT_EQ(lua_type(L, -1), LUA_TNIL);  // nothing was stored in the proxy itself

    lua_getfield(L, 2, "abc");
    EXPECT_EQ(text(-1), "abc!");
    lua_pushinteger(L, 7);
    lua_gettable(L, 2);
    EXPECT_EQ(text(-1), "7!");
    // The log, the proxy, the nil and the two answers make five; lua_gettable replaced the key 7
    // by its result instead of adding a slot.
    EXPECT_EQ(lua_gettop(L), 5);
}

int alwaysEqual(lua_State *L) {
    lua_pushboolean(L, 1);
    return 1;
}

TEST_F(StackTest, EqualityAndOrderThroughTheInterpreter) {
    lua_newtable(L);
    lua_newtable(L);
    EXPECT_EQ(lua_equal(L, 1, 2), 0);
    lua_newtable(L);
    lua_pushcfunction(L, alwaysEqual);
    lua_setfield(L, -2, "__eq");
    // Each lua_setmetatable pops a table, so two references are needed. Both operands get the same
    // "__eq", because the metamethod is used only when the two sides agree on it.
    lua_pushvalue(L, -1);
    lua_setmetatable(L, 1);
    lua_setmetatable(L, 2);
    EXPECT_EQ(lua_equal(L, 1, 2), 1);
    EXPECT_EQ(lua_rawequal(L, 1, 2), 0);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    // Both metatable references are gone by now, so the numbers sit in slots 3 and 4 and the
    // strings pushed later in 5 and 6.
    EXPECT_EQ(lua_lessthan(L, 3, 4), 1);
    EXPECT_EQ(lua_lessthan(L, 4, 3), 0);
    lua_pushstring(L, "a");
    lua_pushstring(L, "b");
    EXPECT_EQ(lua_lessthan(L, 5, 6), 1);
    EXPECT_EQ(lua_equal(L, 3, 5), 0);  // different types are never equal
}

TEST_F(StackTest, UserdataAndPointers) {
    void *p = lua_newuserdata(L, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lua_objlen(L, 1), 24u);
    EXPECT_EQ(lua_touserdata(L, 1), p);
    EXPECT_EQ(lua_topointer(L, 1), p);
    EXPECT_EQ(lua_isuserdata(L, 1), 1);
    // Takes the address of the block and pushes the userdata that owns it, not a new object, so
    // the raw comparison holds.
    lua_pushfulluserdata(L, p);
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    int x;
    lua_pushlightuserdata(L, &x);
    EXPECT_EQ(lua_touserdata(L, -1), &x);
    EXPECT_EQ(lua_isuserdata(L, -1), 1);
    lua_newtable(L);
    EXPECT_NE(lua_topointer(L, -1), nullptr);
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_pushinteger(L, 1);
    EXPECT_EQ(lua_topointer(L, -1), nullptr);
    // The environment of a new userdata is the current one (the globals in frame 0).
    lua_getfenv(L, 1);
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_GLOBALSINDEX));
    lua_pushinteger(L, 5);
    lua_getfenv(L, -1);
    EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
    lua_newtable(L);
    // From the top the stack holds the new table, the nil from lua_getfenv and the number 5, so -3
    // is the number.
    EXPECT_EQ(lua_setfenv(L, -3), 0);  // a number has no environment; the table is popped
    EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
}

TEST_F(StackTest, DumpOfANativeFunctionWritesNothing) {
    lua_pushcfunction(L, [](lua_State *) { return 0; });
    int writes = 0;
    // The writer would count its calls through the user pointer. A native function has no bytecode
    // to write, so lua_dump returns 1 and the count stays 0.
    EXPECT_EQ(lua_dump(L, [](lua_State *, const void *, size_t, void *ud) { ++*static_cast<int *>(ud); return 0; }, &writes), 1);
    EXPECT_EQ(writes, 0);
}

TEST_F(StackTest, AllocatorAccess) {
    void *ud = nullptr;
    EXPECT_EQ(lua_getallocf(L, &ud), &CountingAllocator::allocate);
    EXPECT_EQ(ud, &alloc);
    EXPECT_EQ(lua_getallocf(L, nullptr), &CountingAllocator::allocate);
    // Sets the same pair again, because existing blocks will be resized and freed through whatever
    // allocator is installed here, up to and including lua_close.
    lua_setallocf(L, CountingAllocator::allocate, &alloc);
}

}  // namespace
}  // namespace engine_test
