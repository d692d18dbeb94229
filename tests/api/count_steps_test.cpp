// tests/api/count_steps_test.cpp: lua_countsteps, the count hook reached from native code:
// the countdown, the hook's event and frame, no effect without a count hook, errors raised by
// the hook, and a hook that tries to yield there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace engine_test {
namespace {

struct HookCall {
    int event;
    int line;
    char what[8];
};
std::vector<HookCall> g_calls;

void recordingHook(lua_State *L, lua_Debug *ar) {
    HookCall call{ar->event, ar->currentline, {}};
    lua_getinfo(L, "S", ar);
    strncpy(call.what, ar->what, sizeof(call.what) - 1);
    g_calls.push_back(call);
}

void raisingHook(lua_State *L, lua_Debug *) {
    lua_pushliteral(L, "stopped from the hook");
    lua_error(L);
}

void yieldingHook(lua_State *L, lua_Debug *) { lua_yield(L, 0); }

// countSteps(steps, times): reports `steps` steps `times` times; returns after each report how
// many hook calls there were so far, as one string of digits.
int countSteps(lua_State *L) {
    int steps = static_cast<int>(lua_tointeger(L, 1));
    int times = static_cast<int>(lua_tointeger(L, 2));
    std::string seen;
    for (int i = 0; i < times; i++) {
        lua_countsteps(L, steps);
        seen += static_cast<char>('0' + g_calls.size());
    }
    lua_pushlstring(L, seen.data(), seen.size());
    return 1;
}

class CountStepsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_calls.clear();
    }
    // Calls countSteps protected; returns the status, the result or message stays on top.
    int callCountSteps(int steps, int times) {
        lua_pushcfunction(L, countSteps);
        lua_pushinteger(L, steps);
        lua_pushinteger(L, times);
        return lua_pcall(L, 2, 1, 0);
    }
};

TEST_F(CountStepsTest, CountdownCallsTheHookWhenItRunsOut) {
    lua_sethook(L, recordingHook, LUA_MASKCOUNT, 10);
    // 10 -> 7 -> 4 -> 1, then 3 steps reach 0: the hook runs and the countdown restarts at 10.
    ASSERT_EQ(callCountSteps(3, 8), 0);
    EXPECT_EQ(text(-1), "00011112");
    ASSERT_EQ(g_calls.size(), 2u);
    for (const HookCall &c : g_calls) {
        EXPECT_EQ(c.event, LUA_HOOKCOUNT);
        EXPECT_EQ(c.line, -1);
        EXPECT_STREQ(c.what, "C");  // the native function is the running function
    }
    // A batch larger than the countdown still calls the hook once.
    g_calls.clear();
    ASSERT_EQ(callCountSteps(1000, 2), 0);
    EXPECT_EQ(text(-1), "12");
}

TEST_F(CountStepsTest, NothingWithoutACountHook) {
    struct Case {
        lua_Hook hook;
        int mask;
    } cases[] = {{nullptr, 0}, {recordingHook, LUA_MASKLINE}, {recordingHook, LUA_MASKCALL | LUA_MASKRET}};
    for (const Case &c : cases) {
        lua_sethook(L, c.hook, c.mask, 1);
        g_calls.clear();
        ASSERT_EQ(callCountSteps(5, 4), 0) << c.mask;
        lua_pop(L, 1);
        // Call and return hooks of countSteps itself may run; no count event comes from it.
        for (const HookCall &call : g_calls) EXPECT_NE(call.event, LUA_HOOKCOUNT) << c.mask;
    }
}

TEST_F(CountStepsTest, ErrorFromTheHookPropagates) {
    lua_sethook(L, raisingHook, LUA_MASKCOUNT, 1);
    ASSERT_EQ(callCountSteps(1, 1), LUA_ERRRUN);
    EXPECT_EQ(text(-1), "stopped from the hook");
    lua_pop(L, 1);
    lua_sethook(L, nullptr, 0, 0);
    ASSERT_EQ(callCountSteps(1, 1), 0);  // the state is usable after the error
}

TEST_F(CountStepsTest, HookCannotYieldFromNativeCode) {
    lua_State *co = lua_newthread(L);
    lua_sethook(co, yieldingHook, LUA_MASKCOUNT, 1);
    lua_pushcfunction(co, countSteps);
    lua_pushinteger(co, 1);
    lua_pushinteger(co, 1);
    ASSERT_EQ(lua_resume(co, 2), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(co, -1)).find("attempt to yield across metamethod/C-call boundary"),
              std::string::npos);
}

}  // namespace
}  // namespace engine_test
