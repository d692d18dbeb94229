// tests/api/coroutine_test.cpp: lua_resume and lua_yield with native coroutine bodies and with
// script bodies: values in and out, statuses, refusals (finished, dead, too deep), and yields
// that must fail because a native call lies between them and the resume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/call.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

class CoroutineTest : public EngineTest {
protected:
    // A new coroutine with body on its stack, left on L's stack too (so it stays reachable).
    lua_State *newCoroutine(lua_CFunction body) {
        lua_State *co = lua_newthread(L);
        lua_pushcfunction(co, body);
        return co;
    }
    std::string textOf(lua_State *th, int idx) {
        const char *s = lua_tostring(th, idx);
        return s != nullptr ? s : "(no string)";
    }
};

// Yields its argument + 1, then returns the sum of what the resume gave it.
int yieldThenReturn(lua_State *L) {
    lua_pushinteger(L, lua_tointeger(L, 1) + 1);
    lua_pushstring(L, "second");
    return lua_yield(L, 2);
}

TEST_F(CoroutineTest, NativeBodyYieldsAndFinishes) {
    lua_State *co = newCoroutine(yieldThenReturn);
    lua_pushinteger(co, 41);
    ASSERT_EQ(lua_resume(co, 1), LUA_YIELD);
    EXPECT_EQ(lua_status(co), LUA_YIELD);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 1), 42);
    EXPECT_EQ(textOf(co, 2), "second");
    lua_settop(co, 0);
    // The resume arguments become the results of the native function that yielded, and so of
    // the body.
    lua_pushinteger(co, 7);
    lua_pushinteger(co, 8);
    EXPECT_EQ(lua_resume(co, 2), 0);
    EXPECT_EQ(lua_status(co), 0);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 1), 7);
    EXPECT_EQ(lua_tointeger(co, 2), 8);
    EXPECT_EQ(co->frame, co->frames);
    // Finished: another resume is refused and the status stays 0.
    lua_settop(co, 0);
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_EQ(textOf(co, -1), "cannot resume non-suspended coroutine");
    EXPECT_EQ(lua_status(co), 0);
}

int failInside(lua_State *L) {
    lua_pushstring(L, "body failed");
    return lua_error(L);
}

TEST_F(CoroutineTest, ErrorKillsTheCoroutine) {
    lua_State *co = newCoroutine(failInside);
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_EQ(textOf(co, -1), "body failed");
    EXPECT_EQ(lua_status(co), LUA_ERRRUN);
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_EQ(textOf(co, -1), "cannot resume non-suspended coroutine");
    EXPECT_EQ(lua_status(co), LUA_ERRRUN);
}

// Tries to yield from under lua_pcall: the pcall catches the refusal.
int yieldInsidePcall(lua_State *L) {
    lua_pushcfunction(L, [](lua_State *L1) { return lua_yield(L1, 0); });
    int status = lua_pcall(L, 0, 0, 0);
    lua_pushinteger(L, status);
    lua_insert(L, -2);
    return 2;
}

int yieldInsideCall(lua_State *L) {
    lua_pushcfunction(L, [](lua_State *L1) { return lua_yield(L1, 0); });
    lua_call(L, 0, 0);
    return 0;
}

TEST_F(CoroutineTest, YieldAcrossANativeCallIsRefused) {
    lua_State *co = newCoroutine(yieldInsidePcall);
    ASSERT_EQ(lua_resume(co, 0), 0) << textOf(co, -1);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 1), LUA_ERRRUN);
    EXPECT_EQ(textOf(co, 2), "attempt to yield across metamethod/C-call boundary");

    co = newCoroutine(yieldInsideCall);
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_EQ(textOf(co, -1), "attempt to yield across metamethod/C-call boundary");
}

TEST_F(CoroutineTest, YieldOutsideAnyResumeIsRefused) {
    lua_pushcfunction(L, [](lua_State *L1) { return lua_yield(L1, 0); });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text(-1), "attempt to yield across metamethod/C-call boundary");
}

TEST_F(CoroutineTest, ResumeRefusedAtTheNativeDepthLimit) {
    lua_State *co = newCoroutine(yieldThenReturn);
    lua_State *deep = lua_newthread(L);
    deep->native_depth = kMaxNativeDepth;
    lua_copydepth(deep, co);
    EXPECT_EQ(co->native_depth, kMaxNativeDepth);
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_EQ(textOf(co, -1), "C stack overflow");
    EXPECT_EQ(lua_status(co), 0);
    EXPECT_EQ(co->native_depth, kMaxNativeDepth);
    // One below the limit it runs.
    co->native_depth = kMaxNativeDepth - 1;
    lua_settop(co, 0);
    lua_pushcfunction(co, yieldThenReturn);
    EXPECT_EQ(lua_resume(co, 0), LUA_YIELD);
}

TEST_F(CoroutineTest, RunningCoroutineCannotBeResumed) {
    // The body resumes its own thread.
    lua_State *co = newCoroutine([](lua_State *L1) {
        int status = lua_resume(L1, 0);
        lua_pushinteger(L1, status);
        return 2;  // the message and the status
    });
    ASSERT_EQ(lua_resume(co, 0), 0);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(textOf(co, 1), "cannot resume non-suspended coroutine");
    EXPECT_EQ(lua_tointeger(co, 2), LUA_ERRRUN);
}

const char *readString(lua_State *, void *ud, size_t *size) {
    const char **s = static_cast<const char **>(ud);
    if (*s == nullptr) return nullptr;
    const char *chunk = *s;
    *size = std::strlen(chunk);
    *s = nullptr;
    return chunk;
}

int yieldValues(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

// A script body that yields through a native function several times.
TEST_F(CoroutineTest, ScriptBodyYieldsInALoop) {
    lua_pushcfunction(L, yieldValues);
    lua_setfield(L, LUA_GLOBALSINDEX, "yield");
    lua_State *co = lua_newthread(L);
    const char *source = "local total = 0 for i = 1, 3 do total = total + yield(i) end return 'done', total";
    ASSERT_EQ(lua_load(co, readString, &source, "=co"), 0) << textOf(co, -1);
    int status = lua_resume(co, 0);
    for (int i = 1; i <= 3; i++) {
        ASSERT_EQ(status, LUA_YIELD) << textOf(co, -1);
        ASSERT_EQ(lua_gettop(co), 1);
        EXPECT_EQ(lua_tointeger(co, 1), i);
        lua_settop(co, 0);
        lua_pushinteger(co, i * 10);
        status = lua_resume(co, 1);
    }
    ASSERT_EQ(status, 0) << textOf(co, -1);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(textOf(co, 1), "done");
    EXPECT_EQ(lua_tointeger(co, 2), 60);
}

}  // namespace
}  // namespace engine_test
