// tests/api/vm_hooks_test.cpp: count and line hooks of the interpreter loop that yield the
// coroutine they run in. The interrupted instruction runs on resume, and its hooks do not run
// a second time, so hooks that yield at every event still let the script finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace engine_test {
namespace {

int g_events = 0;
std::vector<int> g_lines;

void yieldingCountHook(lua_State *L, lua_Debug *ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    g_events++;
    lua_yield(L, 0);
}

void yieldingLineHook(lua_State *L, lua_Debug *ar) {
    if (ar->event != LUA_HOOKLINE) return;
    g_lines.push_back(ar->currentline);
    lua_yield(L, 0);
}

void recordingLineHook(lua_State *, lua_Debug *ar) {
    if (ar->event == LUA_HOOKLINE) g_lines.push_back(ar->currentline);
}

class VmHooksTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        luaL_openlibs(L);
        g_events = 0;
        g_lines.clear();
    }
    // A coroutine running the chunk, left on L's stack so that it stays reachable.
    lua_State *coroutineFor(const char *source) {
        lua_State *co = lua_newthread(L);
        EXPECT_EQ(luaL_loadstring(co, source), 0) << lua_tostring(co, -1);
        return co;
    }
    // Resumes until the coroutine ends; returns the number of yields, or -1 past the limit.
    int resumeToEnd(lua_State *co, int limit) {
        int yields = 0;
        for (;;) {
            const int status = lua_resume(co, 0);
            if (status == 0) return yields;
            if (status != LUA_YIELD) {
                ADD_FAILURE() << "resume failed: " << lua_tostring(co, -1);
                return -2;
            }
            if (++yields > limit) return -1;
        }
    }
    double global(const char *name) {
        lua_getglobal(L, name);
        const double n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }
};

const char *const kLoop = "local n = 0\nfor i = 1, 100 do n = n + i end\nresult = n\n";

TEST_F(VmHooksTest, CountHookOfOneYieldsAtEveryInstructionAndFinishes) {
    lua_State *co = coroutineFor(kLoop);
    lua_sethook(co, yieldingCountHook, LUA_MASKCOUNT, 1);
    const int yields = resumeToEnd(co, 100000);
    ASSERT_GT(yields, 0) << "never finished or never yielded";
    EXPECT_EQ(global("result"), 5050);
    // One event per executed instruction: the loop body is 2 instructions per iteration.
    EXPECT_EQ(yields, g_events);
    EXPECT_GT(yields, 200);
}

TEST_F(VmHooksTest, CountHookYieldsCountEachInstructionOnce) {
    // The same chunk counted without yielding gives the number of instructions it executes.
    lua_State *plain = coroutineFor(kLoop);
    lua_sethook(plain, [](lua_State *, lua_Debug *) { g_events++; }, LUA_MASKCOUNT, 1);
    ASSERT_EQ(lua_resume(plain, 0), 0);
    const int executed = g_events;
    g_events = 0;
    lua_State *co = coroutineFor(kLoop);
    lua_sethook(co, yieldingCountHook, LUA_MASKCOUNT, 7);
    const int yields = resumeToEnd(co, 100000);
    EXPECT_EQ(global("result"), 5050);
    EXPECT_EQ(yields, executed / 7) << "a re-run instruction was counted twice";
}

TEST_F(VmHooksTest, LineHookThatAlwaysYieldsSeesEachLineEventOnce) {
    const char *source = "local a = 1\nlocal b = a + 1\nfor i = 1, 3 do b = b + i end\nresult = b\n";
    lua_State *plain = coroutineFor(source);
    lua_sethook(plain, recordingLineHook, LUA_MASKLINE, 0);
    ASSERT_EQ(lua_resume(plain, 0), 0);
    const std::vector<int> expected = g_lines;
    g_lines.clear();

    lua_State *co = coroutineFor(source);
    lua_sethook(co, yieldingLineHook, LUA_MASKLINE, 0);
    const int yields = resumeToEnd(co, 1000);
    ASSERT_GE(yields, 0) << "the hook kept yielding at the same line";
    EXPECT_EQ(global("result"), 8);
    EXPECT_EQ(g_lines, expected);
    EXPECT_EQ(static_cast<size_t>(yields), expected.size());
    // Lines 1, 2, the loop line once per backward jump plus once on entry, line 4.
    ASSERT_GE(expected.size(), 6u);
    EXPECT_EQ(expected.front(), 1);
    EXPECT_EQ(expected.back(), 4);
}

// Yields only while a function other than the main chunk runs.
void yieldInsideFunctionsHook(lua_State *L, lua_Debug *ar) {
    lua_getinfo(L, "S", ar);
    if (ar->linedefined > 0) lua_yield(L, 0);
}

TEST_F(VmHooksTest, YieldFromHookUnderAMetamethodIsRefused) {
    // The handler runs under a native call made after the resume: its hook cannot yield.
    lua_State *co = coroutineFor(
        "local t = setmetatable({}, {__index = function(_, k)\n local s = 0 return s end})\n"
        "result = t.x\n");
    lua_sethook(co, yieldInsideFunctionsHook, LUA_MASKCOUNT, 1);
    ASSERT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(co, -1)).find("attempt to yield across metamethod/C-call boundary"),
              std::string::npos) << lua_tostring(co, -1);
}

}  // namespace
}  // namespace engine_test
