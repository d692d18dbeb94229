// tests/api/state_test.cpp: creating and closing interpreters (including with allocators that
// fail), fresh-state contents, threads sharing globals, closing through a coroutine, finalizers
// at close and the panic path.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace engine_test {
namespace {

TEST(StateCreation, AllocatorThatAlwaysFailsGivesNull) {
    CountingAllocator a;
    a.fail_at = 1;
    a.fail_after = true;
    EXPECT_EQ(lua_newstate(CountingAllocator::allocate, &a), nullptr);
    EXPECT_EQ(a.requests, 1);
    EXPECT_EQ(a.blocks, 0);
}

TEST(StateCreation, FailureOnSecondRequestReleasesTheMainBlock) {
    CountingAllocator a;
    a.fail_at = 2;
    EXPECT_EQ(lua_newstate(CountingAllocator::allocate, &a), nullptr);
    EXPECT_EQ(a.frees, 1);
    EXPECT_EQ(a.last_free_size, sizeof(MainBlock));
    EXPECT_EQ(a.live_bytes, 0u);
}

// Every request of the opening steps may fail: the state is then torn down completely; the
// first N at which nothing fails gives a working state.
TEST(StateCreation, FailureAtEveryOpeningRequestLeavesNothing) {
    for (long n = 1;; n++) {
        CountingAllocator a;
        a.fail_at = n;
        lua_State *L = lua_newstate(CountingAllocator::allocate, &a);
        if (a.refused == 0) {
            ASSERT_NE(L, nullptr);
            EXPECT_EQ(lua_gettop(L), 0);
            lua_close(L);
            EXPECT_EQ(a.live_bytes, 0u);
            EXPECT_GT(n, 10) << "the opening makes more than ten allocations";
            break;
        }
        EXPECT_EQ(L, nullptr) << "request " << n;
        EXPECT_EQ(a.live_bytes, 0u) << "request " << n;
        EXPECT_EQ(a.blocks, 0) << "request " << n;
        ASSERT_LT(n, 100000);
    }
}

class StateTest : public EngineTest {};

TEST_F(StateTest, FreshStateIsEmptyAndCountsItsBytes) {
    EXPECT_EQ(lua_gettop(L), 0);
    for (int t : {LUA_REGISTRYINDEX, LUA_GLOBALSINDEX}) {
        ASSERT_EQ(lua_type(L, t), LUA_TTABLE);
        lua_pushnil(L);
        EXPECT_EQ(lua_next(L, t), 0) << "table " << t << " is not empty";
    }
    size_t counted = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    EXPECT_EQ(counted, alloc.live_bytes);
    EXPECT_GE(counted, sizeof(MainBlock));
    EXPECT_EQ(L->shared->gc_threshold, 4 * L->shared->total_bytes);
    EXPECT_EQ(lua_status(L), 0);
}

TEST_F(StateTest, NewThreadSharesGlobals) {
    lua_State *co = lua_newthread(L);
    ASSERT_EQ(lua_type(L, -1), LUA_TTHREAD);
    EXPECT_EQ(lua_tothread(L, -1), co);
    EXPECT_EQ(lua_gettop(co), 0);
    lua_pushinteger(co, 7);
    lua_setfield(co, LUA_GLOBALSINDEX, "from_thread");
    lua_getfield(L, LUA_GLOBALSINDEX, "from_thread");
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pushstring(L, "main");
    lua_setfield(L, LUA_GLOBALSINDEX, "from_main");
    lua_getfield(co, LUA_GLOBALSINDEX, "from_main");
    EXPECT_STREQ(lua_tostring(co, -1), "main");
    EXPECT_EQ(lua_pushthread(L), 1);
    EXPECT_EQ(lua_pushthread(co), 0);
    // A thread given its own globals no longer shares them.
    lua_newtable(L);
    EXPECT_EQ(lua_setfenv(L, 1), 1);
    lua_getfield(co, LUA_GLOBALSINDEX, "from_main");
    EXPECT_EQ(lua_type(co, -1), LUA_TNIL);
}

TEST_F(StateTest, AtPanicReturnsThePreviousFunction) {
    lua_CFunction first = [](lua_State *) { return 0; };
    EXPECT_EQ(lua_atpanic(L, first), nullptr);
    EXPECT_EQ(lua_atpanic(L, nullptr), first);
}

TEST_F(StateTest, CloseThroughACoroutineFreesTheWholeInterpreter) {
    lua_State *co = lua_newthread(L);
    lua_newtable(co);
    lua_pushstring(co, "something to free");
    L = co;  // closeState closes through the coroutine and checks that nothing is left
    closeState();
}

std::vector<int> g_finalized;

int recordFinalizer(lua_State *L) {
    int id = *static_cast<int *>(lua_touserdata(L, 1));
    g_finalized.push_back(id);
    if (id == 2) {
        lua_pushstring(L, "finalizer 2 fails");
        lua_error(L);
    }
    return 0;
}

TEST_F(StateTest, FinalizerErrorAtCloseDoesNotStopTheOthers) {
    g_finalized.clear();
    lua_newtable(L);  // the shared metatable
    lua_pushcfunction(L, recordFinalizer);
    lua_setfield(L, -2, "__gc");
    for (int id = 1; id <= 4; id++) {
        *static_cast<int *>(lua_newuserdata(L, sizeof(int))) = id;
        lua_pushvalue(L, 1);
        lua_setmetatable(L, -2);
        if (id == 3) lua_pop(L, 1);  // unreachable ones are finalized as well
    }
    closeState();
    // Each exactly once; the unreachable one may already have been finalized by a collection
    // (in the collector stress build). The others run at close, newest first, and the failing
    // one does not stop 1.
    std::vector<int> reachable;
    int unreachable = 0;
    for (int id : g_finalized) {
        if (id == 3)
            unreachable++;
        else
            reachable.push_back(id);
    }
    EXPECT_EQ(unreachable, 1);
    EXPECT_EQ(reachable, (std::vector<int>{4, 2, 1}));
}

int panicReport(lua_State *L) {
    std::fprintf(stderr, "panic: %s (top %d)\n", lua_tostring(L, -1), lua_gettop(L));
    return 0;
}

TEST(StatePanic, UnprotectedErrorCallsPanicThenExits) {
    EXPECT_EXIT(
        {
            CountingAllocator a;
            lua_State *L = lua_newstate(CountingAllocator::allocate, &a);
            lua_atpanic(L, panicReport);
            lua_pushinteger(L, 1);
            lua_pushinteger(L, 2);
            lua_pushstring(L, "boom");
            lua_error(L);
        },
        ::testing::ExitedWithCode(1), "panic: boom \\(top 1\\)");
    EXPECT_EXIT(
        {
            CountingAllocator a;
            lua_State *L = lua_newstate(CountingAllocator::allocate, &a);
            lua_pushstring(L, "no panic function");
            lua_error(L);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace engine_test
