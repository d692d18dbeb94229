// tests/api/tail_call_count_test.cpp: the count of tail calls a frame has made, beyond the int
// range, and the stack levels above such a frame. Making 2^31 tail calls for real takes too
// long for a test, so a native function presets the calling frame's count just below the end
// of the int range and the script makes the last tail calls itself.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine_fixture.h"

namespace engine_test {
namespace {

// The script frame that called the running native function.
CallFrame *callerFrame(lua_State *L) { return L->frame - 1; }

int presetTailCalls(lua_State *L) {
    callerFrame(L)->lost_tail_calls = static_cast<int64_t>(lua_tonumber(L, 1));
    return 0;
}

// Returns the caller's count and what levels 1 (the caller) and INT_MAX (the deepest level an
// int can name) are.
int probeTailCalls(lua_State *L) {
    lua_pushnumber(L, static_cast<lua_Number>(callerFrame(L)->lost_tail_calls));
    for (int level : {1, INT_MAX}) {
        lua_Debug ar;
        if (lua_getstack(L, level, &ar) && lua_getinfo(L, "S", &ar))
            lua_pushstring(L, ar.what);
        else
            lua_pushnil(L);
    }
    return 3;
}

class TailCallCountTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        lua_register(L, "preset", presetTailCalls);
        lua_register(L, "probe", probeTailCalls);
    }
};

TEST_F(TailCallCountTest, CountGoesBeyondIntRange) {
    // Regression: the count was an int incremented past INT_MAX (undefined behaviour; in
    // practice it turned negative and the stack levels above the frame went wrong).
    struct Case {
        const char *name;
        const char *callee;  // the function tail-called from the preset frame
        const char *preset;
        double count;        // after two more tail calls
    };
    const Case cases[] = {
        {"plain callee", "function(a) return last() end", "2147483646", 2147483648.0},
        {"vararg callee", "function(...) return last() end", "2147483646", 2147483648.0},
        {"count beyond 32 bits", "function(a) return last() end", "2^40", 1099511627778.0},
    };
    for (const Case &c : cases) {
        std::string chunk = std::string("last = function() return probe() end\n"
                                        "local second = ") + c.callee + "\n"
                            "local function first() preset(" + c.preset + ") return second() end\n"
                            "local count, level1, deepest = first()\n"
                            "return count, level1, deepest";
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << c.name;
        ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0) << c.name << ": " << lua_tostring(L, -1);
        EXPECT_EQ(lua_tonumber(L, 1), c.count) << c.name;
        EXPECT_STREQ(lua_tostring(L, 2), "Lua") << c.name;
        EXPECT_STREQ(lua_tostring(L, 3), "tail") << c.name;
        lua_settop(L, 0);
    }
}

}  // namespace
}  // namespace engine_test
