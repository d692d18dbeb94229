// tests/api/running_thread_test.cpp: lua_runningthread, the chain of threads that lua_resume is
// running: empty outside any resume, innermost first while coroutines resume each other, and
// back to the previous chain after a yield, a return or an error.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace engine_test {
namespace {

// Returns the threads of the chain, innermost first.
int chainOfResumed(lua_State *L) {
    int n = 0;
    for (lua_State *th = lua_runningthread(L, 0); th != nullptr; th = lua_runningthread(L, n)) {
        lua_checkstack(th, 1);
        lua_pushthread(th);
        lua_xmove(th, L, 1);
        n++;
    }
    return n;
}

class RunningThreadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        luaL_openlibs(L);
        lua_register(L, "chain", chainOfResumed);
    }
    // Runs a chunk that returns a string; the string, or the error message.
    std::string run(const char *chunk) {
        if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 1, 0) != 0) return lua_tostring(L, -1);
        std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(no string)";
        lua_pop(L, 1);
        return result;
    }
};

TEST_F(RunningThreadTest, EmptyWithoutResume) {
    EXPECT_EQ(lua_runningthread(L, 0), nullptr);
    EXPECT_EQ(run("return tostring(select('#', chain()))"), "0");
}

TEST_F(RunningThreadTest, NestedResumesInnermostFirst) {
    // Each step logs whether chain() returns the expected threads; the outer coroutine checks
    // the chain after the inner one yielded and after it failed.
    const char *chunk = R"(
        local outer, inner
        local function same(...)
            local want = {...}
            return function(...)
                if select('#', ...) ~= #want then return false end
                for i = 1, #want do if select(i, ...) ~= want[i] then return false end end
                return true
            end
        end
        local log = {}
        inner = coroutine.create(function()
            log[#log + 1] = tostring(same(inner, outer)(chain()))
            coroutine.yield()
            log[#log + 1] = tostring(same(inner, outer)(chain()))
            error("stop")
        end)
        outer = coroutine.create(function()
            log[#log + 1] = tostring(same(outer)(chain()))
            coroutine.resume(inner)
            log[#log + 1] = tostring(same(outer)(chain()))
            local ok = coroutine.resume(inner)
            log[#log + 1] = tostring(not ok and same(outer)(chain()))
        end)
        coroutine.resume(outer)
        log[#log + 1] = tostring(same()(chain()))
        return table.concat(log, " ")
    )";
    EXPECT_EQ(run(chunk), "true true true true true true");
    EXPECT_EQ(lua_runningthread(L, 0), nullptr);
}

// Checks the chain from inside a coroutine that the embedder resumes directly.
int checkDirectResume(lua_State *L) {
    lua_pushboolean(L, lua_runningthread(L, 0) == L && lua_runningthread(L, 1) == nullptr &&
                           lua_runningthread(L, 5) == nullptr);
    return lua_yield(L, 1);
}

TEST_F(RunningThreadTest, DirectResumeAndYield) {
    lua_State *co = lua_newthread(L);
    lua_pushcfunction(co, checkDirectResume);
    ASSERT_EQ(lua_resume(co, 0), LUA_YIELD);
    EXPECT_TRUE(lua_toboolean(co, -1));
    EXPECT_EQ(lua_runningthread(L, 0), nullptr);
    EXPECT_EQ(lua_runningthread(co, 0), nullptr);
}

}  // namespace
}  // namespace engine_test
