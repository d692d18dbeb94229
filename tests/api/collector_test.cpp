// tests/api/collector_test.cpp: the incremental collector seen through the embedding interface
// (lua_gc, weak tables, __gc finalizers, cycles through closures and threads) and through its
// runtime fields (phases, threshold, estimate, shrinking of stacks and tables).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/playpen.h"
#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime_fixture.h"

namespace {

constexpr const char *kLogKey = "collector_test.log";
constexpr const char *kResurrectKey = "collector_test.resurrected";

// __gc of tracked userdata: appends the userdata's id to the log table in the registry.
int recordFinalizer(lua_State *L) {
    int id = *static_cast<int *>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_REGISTRYINDEX, kLogKey);
    int n = static_cast<int>(lua_objlen(L, -1));
    lua_pushinteger(L, id);
    lua_rawseti(L, -2, n + 1);
    return 0;
}

// __gc that records, then stores the userdata in the registry (it becomes reachable again).
int resurrectFinalizer(lua_State *L) {
    recordFinalizer(L);
    lua_pushvalue(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kResurrectKey);
    return 0;
}

int failingFinalizer(lua_State *L) {
    recordFinalizer(L);
    lua_pushstring(L, "finalizer failed");
    return lua_error(L);
}

// What a finalizer sees of the collector's settings while it runs.
struct FinalizerView {
    int calls = 0;
    int hooks_allowed = -1;
    bool threshold_raised = false;
    int hook_calls_inside = 0;
};
FinalizerView *g_view = nullptr;
int g_hook_calls = 0;

int inspectingFinalizer(lua_State *L) {
    g_view->calls++;
    g_view->hooks_allowed = L->hooks_allowed;
    // Twice the byte count at the call (a little may have been allocated since).
    g_view->threshold_raised = L->shared->gc_threshold + 1024 >= 2 * L->shared->total_bytes;
    g_view->hook_calls_inside = g_hook_calls;
    return 0;
}

void countingHook(lua_State *, lua_Debug *) { g_hook_calls++; }

class CollectorTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, kLogKey);
    }

    void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    // Pushes a full userdata holding id whose metatable has the given __gc handler.
    void pushTracked(int id, lua_CFunction gc = recordFinalizer) {
        *static_cast<int *>(lua_newuserdata(L, sizeof(int))) = id;
        lua_newtable(L);
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
    }

    std::vector<int> finalized() {
        std::vector<int> ids;
        lua_getfield(L, LUA_REGISTRYINDEX, kLogKey);
        int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; i++) {
            lua_rawgeti(L, -1, i);
            ids.push_back(static_cast<int>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return ids;
    }

    // Pushes a table whose metatable has __mode = mode (mode_len bytes).
    void pushWeakTable(const char *mode, size_t mode_len) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushlstring(L, mode, mode_len);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }

    int absolute(int idx) { return idx < 0 ? lua_gettop(L) + idx + 1 : idx; }

    int countEntries(int idx) {
        idx = absolute(idx);
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
            n++;
            lua_pop(L, 1);
        }
        return n;
    }

    bool hasKey(int idx, const char *key) {
        idx = absolute(idx);
        lua_getfield(L, idx, key);
        bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        return present;
    }

    size_t totalKb() { return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)); }
};

// ---- pacing, threshold and lua_gc ----

TEST_F(CollectorTest, FullCollectionEndsInPauseWithThresholdFromTheEstimate) {
    collect();
    EXPECT_EQ(g->gc_phase, kPhasePause);
    // Nothing was pending: the estimate is what is allocated now.
    EXPECT_EQ(g->estimate, g->total_bytes);
    EXPECT_EQ(g->gc_threshold, (g->estimate / 100) * 200) << "twice the estimate";

    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
    collect();
    EXPECT_EQ(g->gc_threshold, (g->estimate / 100) * 150);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 200), 150);
}

TEST_F(CollectorTest, CountFallsBackAfterABigStructureIsDropped) {
    collect();
    size_t before = totalKb();
    // Stress builds collect at every allocation: a smaller structure keeps them fast.
    const int n = gcStressEnabled() ? 1000 : 20000;
    lua_createtable(L, 0, 0);
    for (int i = 1; i <= n; i++) {
        lua_createtable(L, 2, 0);
        lua_pushfstring(L, "element %d", i);
        lua_rawseti(L, -2, 1);
        lua_rawseti(L, -2, i);
    }
    size_t built = totalKb();
    EXPECT_GT(built, before + static_cast<size_t>(n) / 20);
    lua_pop(L, 1);
    // The string table halves once per cycle, so a few cycles return it to its size.
    for (int i = 0; i < 12; i++) collect();
    size_t after = totalKb();
    EXPECT_LT(after, before + 16) << "built " << built << " KB";
    // COUNT and COUNTB together give the exact byte count.
    EXPECT_EQ(static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0)),
              g->total_bytes);
}

TEST_F(CollectorTest, StepResultTellsWhenACycleEnds) {
    if (gcStressEnabled()) GTEST_SKIP() << "stress builds collect at every check";
    // Enough objects that a cycle needs many steps of the default size.
    lua_createtable(L, 0, 0);
    for (int i = 1; i <= 3000; i++) {
        lua_newtable(L);
        lua_rawseti(L, -2, i);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, "big");
    collect();
    int steps = 0;
    int result = 0;
    while ((result = lua_gc(L, LUA_GCSTEP, 0)) == 0 && steps < 100000) steps++;
    EXPECT_EQ(result, 1);
    EXPECT_GT(steps, 3) << "a cycle over 3000 tables takes several default steps";
    EXPECT_EQ(g->gc_phase, kPhasePause);
    EXPECT_EQ(g->gc_threshold, (g->estimate / 100) * static_cast<size_t>(g->gc_pause));

    // A step multiplier of 0 removes the limit: one step runs a whole cycle.
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 0), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSTEP, 0), 1);
    EXPECT_EQ(g->gc_phase, kPhasePause);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 200), 0);
}

TEST_F(CollectorTest, StoppedCollectorTakesNoStepsUntilRestarted) {
    collect();
    lua_gc(L, LUA_GCSTOP, 0);
    uint8_t phase = g->gc_phase;
    for (int i = 0; i < 500; i++) {
        lua_newtable(L);
        lua_pop(L, 1);
        lua_newthread(L);  // runs the collector check
        lua_pop(L, 1);
    }
    EXPECT_EQ(g->gc_phase, phase);
    lua_gc(L, LUA_GCRESTART, 0);
    lua_newthread(L);
    lua_pop(L, 1);
    if (!gcStressEnabled()) {
        EXPECT_NE(g->gc_phase, kPhasePause) << "restart makes the next check step";
    }
}

// ---- incremental marking with barriers ----

int readUpvalue(lua_State *L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// Mutates old objects between single steps of a cycle: every new object stored into an object
// that the collector already traversed must survive (tables through the backward barrier,
// userdata metatables, environments and native upvalues through the forward barrier). The old
// objects live in a registry table, not on the stack, so that the re-traversal of the thread in
// the atomic phase does not mark them again.
TEST_F(CollectorTest, ObjectsStoredDuringACycleSurvive) {
    lua_createtable(L, 3, 0);
    lua_newtable(L);
    lua_rawseti(L, -2, 1);                // old[1]: a table
    lua_newuserdata(L, 8);
    lua_rawseti(L, -2, 2);                // old[2]: a userdata
    lua_pushnil(L);
    lua_pushcclosure(L, readUpvalue, 1);
    lua_rawseti(L, -2, 3);                // old[3]: a native closure
    lua_setfield(L, LUA_REGISTRYINDEX, "old");
    collect();
    lua_gc(L, LUA_GCSETSTEPMUL, 1);  // about one single step per lua_gc step
    const int kMaxRounds = gcStressEnabled() ? 300 : 5000;
    int rounds = 0;
    int last = -1;
    bool cycle_seen = false;
    uint8_t previous_phase = g->gc_phase;
    for (; rounds < kMaxRounds && !cycle_seen; rounds++) {
        int i = rounds;
        lua_gc(L, LUA_GCSTEP, 0);
        lua_getfield(L, LUA_REGISTRYINDEX, "old");
        int old = lua_gettop(L);
        lua_rawgeti(L, old, 1);
        lua_newtable(L);
        lua_pushinteger(L, i);
        lua_setfield(L, -2, "round");
        lua_rawseti(L, -2, i + 1);
        if (i % 3 == 0) {
            lua_rawgeti(L, old, 2);
            lua_newtable(L);
            lua_pushinteger(L, i);
            lua_setfield(L, -2, "meta");
            lua_setmetatable(L, -2);
            lua_newtable(L);
            lua_pushinteger(L, i);
            lua_setfield(L, -2, "env");
            lua_setfenv(L, -2);
            lua_rawgeti(L, old, 3);
            lua_pushfstring(L, "upvalue %d", i);
            ASSERT_NE(lua_setupvalue(L, -2, 1), nullptr);
            last = i;
        }
        lua_settop(L, old - 1);
        cycle_seen = previous_phase == kPhaseFinalize && g->gc_phase == kPhasePause;
        previous_phase = g->gc_phase;
    }
    EXPECT_TRUE(cycle_seen || gcStressEnabled());
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    collect();
    collect();
    lua_getfield(L, LUA_REGISTRYINDEX, "old");
    int old = lua_gettop(L);
    lua_rawgeti(L, old, 1);
    for (int j = 0; j < rounds; j++) {
        lua_rawgeti(L, -1, j + 1);
        ASSERT_TRUE(lua_istable(L, -1)) << "round " << j;
        lua_getfield(L, -1, "round");
        EXPECT_EQ(lua_tointeger(L, -1), j);
        lua_pop(L, 2);
    }
    lua_rawgeti(L, old, 2);
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "meta");
    EXPECT_EQ(lua_tointeger(L, -1), last);
    lua_pop(L, 2);
    lua_getfenv(L, -1);
    lua_getfield(L, -1, "env");
    EXPECT_EQ(lua_tointeger(L, -1), last);
    lua_pop(L, 2);
    lua_rawgeti(L, old, 3);
    lua_call(L, 0, 1);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "upvalue " + std::to_string(last));
    lua_settop(L, 0);
}

TEST_F(CollectorTest, FullCollectionInTheMiddleOfACycleIsComplete) {
    pushWeakTable("v", 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "weak");
    collect();
    lua_gc(L, LUA_GCSETSTEPMUL, 1);
    for (int i = 0; i < 2 || g->gc_phase != kPhasePropagate; i++) {
        ASSERT_LT(i, 100000);
        lua_gc(L, LUA_GCSTEP, 0);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "weak");
    lua_newtable(L);
    lua_setfield(L, -2, "garbage");
    // (Stress builds may have moved on from the propagation by now; the rest holds anyway.)
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    collect();
    EXPECT_EQ(g->gc_phase, kPhasePause);
    EXPECT_FALSE(hasKey(-1, "garbage"));
    lua_pop(L, 1);
}

// ---- weak tables ----

TEST_F(CollectorTest, WeakTablesLoseOnlyUnreachableObjects) {
    struct Case {
        const char *mode;
        bool table_key_goes;    // t[{}] = "x" with the key reachable only from t
        bool table_value_goes;  // t.v = {} with the value reachable only from t
    };
    const Case cases[] = {
        {"k", true, false},
        {"v", false, true},
        {"kv", true, true},
        {"vk", true, true},
        {"", false, false},
        {"x", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "'");
        pushWeakTable(c.mode, std::strlen(c.mode));
        int t = lua_gettop(L);
        lua_newtable(L);  // a key that stays reachable (on the stack)
        int kept = lua_gettop(L);
        lua_pushvalue(L, kept);
        lua_pushstring(L, "kept key");
        lua_rawset(L, t);
        lua_newtable(L);
        lua_pushstring(L, "lost key");
        lua_rawset(L, t);
        lua_newtable(L);
        lua_setfield(L, t, "v");
        // Strings are never removed, as keys or as values.
        lua_pushstring(L, "string value");
        lua_setfield(L, t, "s");
        lua_pushnumber(L, 7);
        lua_setfield(L, t, "n");
        collect();
        int expected = 5 - (c.table_key_goes ? 1 : 0) - (c.table_value_goes ? 1 : 0);
        EXPECT_EQ(countEntries(t), expected);
        EXPECT_EQ(hasKey(t, "v"), !c.table_value_goes);
        EXPECT_TRUE(hasKey(t, "s"));
        EXPECT_TRUE(hasKey(t, "n"));
        lua_pushvalue(L, kept);
        lua_rawget(L, t);
        EXPECT_STREQ(lua_tostring(L, -1), "kept key");
        lua_settop(L, t - 1);
    }
}

TEST_F(CollectorTest, ModeAfterAnEmbeddedZeroIsIgnored) {
    pushWeakTable("\0k", 2);
    lua_newtable(L);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    collect();
    EXPECT_EQ(countEntries(-1), 1);
    lua_pop(L, 1);
}

TEST_F(CollectorTest, TraversalContinuesFromAClearedEntry) {
    pushWeakTable("v", 1);
    int t = lua_gettop(L);
    lua_newtable(L);  // holds the values until the traversal has started
    int holder = lua_gettop(L);
    for (int i = 0; i < 8; i++) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, holder, i + 1);
        lua_setfield(L, t, ("key" + std::to_string(i)).c_str());
    }
    lua_pushstring(L, "stays");
    lua_setfield(L, t, "last");
    // Stop the traversal at a key whose value is a table, drop the value and let the collector
    // clear every table value: the key's node keeps its (dead) key for the traversal.
    lua_pushnil(L);
    for (;;) {
        ASSERT_NE(lua_next(L, t), 0);
        bool table_value = lua_istable(L, -1);
        lua_pop(L, 1);
        if (table_value) break;
    }
    lua_pushnil(L);
    lua_replace(L, holder);
    collect();
    // Continue the traversal in a protected call: (table, key) -> nothing.
    lua_pushcfunction(L, [](lua_State *L1) -> int {
        while (lua_next(L1, 1) != 0) lua_pop(L1, 1);
        return 0;
    });
    lua_insert(L, -2);
    lua_pushvalue(L, t);
    lua_insert(L, -2);
    int status = lua_pcall(L, 2, 0, 0);
    EXPECT_EQ(status, 0) << (status != 0 ? lua_tostring(L, -1) : "");
    EXPECT_EQ(countEntries(t), 1);
    EXPECT_TRUE(hasKey(t, "last"));
    lua_settop(L, t - 1);
}

// ---- finalizers ----

TEST_F(CollectorTest, FinalizersRunOnceNewestFirst) {
    // Created in order 1..4 and dropped together with their holder.
    lua_newtable(L);
    for (int id = 1; id <= 4; id++) {
        pushTracked(id);
        lua_rawseti(L, -2, id);
    }
    pushTracked(99);  // reachable: not finalized
    lua_remove(L, -2);
    collect();
    EXPECT_EQ(finalized(), (std::vector<int>{4, 3, 2, 1}));
    collect();
    collect();
    EXPECT_EQ(finalized(), (std::vector<int>{4, 3, 2, 1}));
    lua_pop(L, 1);
    collect();
    EXPECT_EQ(finalized(), (std::vector<int>{4, 3, 2, 1, 99}));
}

TEST_F(CollectorTest, FinalizedUserdataSurviveOneCycle) {
    pushWeakTable("k", 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "weak_keys");
    pushWeakTable("v", 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "weak_values");
    pushTracked(1);
    lua_getfield(L, LUA_REGISTRYINDEX, "weak_keys");
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "weak_values");
    lua_insert(L, -2);
    lua_setfield(L, -2, "u");
    lua_pop(L, 1);

    collect();
    EXPECT_EQ(finalized(), std::vector<int>{1});
    lua_getfield(L, LUA_REGISTRYINDEX, "weak_keys");
    EXPECT_EQ(countEntries(-1), 1) << "kept as a key until it is freed";
    lua_getfield(L, LUA_REGISTRYINDEX, "weak_values");
    EXPECT_EQ(countEntries(-1), 0) << "a finalized userdata is cleared as a value";
    lua_pop(L, 2);

    collect();
    lua_getfield(L, LUA_REGISTRYINDEX, "weak_keys");
    EXPECT_EQ(countEntries(-1), 0) << "freed in the next cycle";
    lua_pop(L, 1);
    EXPECT_EQ(finalized(), std::vector<int>{1});
}

TEST_F(CollectorTest, ResurrectedUserdataStaysUsableAndIsNotFinalizedAgain) {
    pushTracked(7, resurrectFinalizer);
    lua_pop(L, 1);
    collect();
    EXPECT_EQ(finalized(), std::vector<int>{7});
    lua_getfield(L, LUA_REGISTRYINDEX, kResurrectKey);
    ASSERT_TRUE(lua_isuserdata(L, -1));
    EXPECT_EQ(*static_cast<int *>(lua_touserdata(L, -1)), 7);
    lua_pop(L, 1);
    collect();
    collect();
    lua_getfield(L, LUA_REGISTRYINDEX, kResurrectKey);
    EXPECT_EQ(*static_cast<int *>(lua_touserdata(L, -1)), 7);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kResurrectKey);
    collect();
    EXPECT_EQ(finalized(), std::vector<int>{7});
}

TEST_F(CollectorTest, FinalizerErrorPropagatesFromTheCollectionThatRanIt) {
    lua_newtable(L);
    pushTracked(1);
    lua_rawseti(L, -2, 1);
    pushTracked(2, failingFinalizer);
    lua_rawseti(L, -2, 2);
    pushTracked(3);
    lua_rawseti(L, -2, 3);
    lua_setfield(L, LUA_REGISTRYINDEX, "holder");
    size_t threshold = 0;
    std::string message;
    // Inside protection: in stress builds any check after the drop may run the finalizers.
    int status = protect(
        [&](lua_State *L1) {
            lua_pushnil(L1);
            lua_setfield(L1, LUA_REGISTRYINDEX, "holder");
            threshold = g->gc_threshold;
            lua_gc(L1, LUA_GCCOLLECT, 0);
        },
        &message);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(message, "finalizer failed");
    EXPECT_EQ(L->hooks_allowed, 1);
    EXPECT_EQ(finalized(), (std::vector<int>{3, 2}));
    if (!gcStressEnabled()) {
        EXPECT_EQ(g->gc_threshold, threshold) << "the raised threshold is restored";
    }
    // The remaining finalizer runs in a later collection, and none runs twice.
    collect();
    collect();
    EXPECT_EQ(finalized(), (std::vector<int>{3, 2, 1}));
}

TEST_F(CollectorTest, FinalizerRunsWithoutHooksAndWithoutSteps) {
    FinalizerView view;
    g_view = &view;
    g_hook_calls = 0;
    pushTracked(1, inspectingFinalizer);
    lua_pop(L, 1);
    lua_sethook(L, countingHook, LUA_MASKCALL, 0);
    collect();
    lua_sethook(L, nullptr, 0, 0);
    g_view = nullptr;
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.hooks_allowed, 0);
    EXPECT_TRUE(view.threshold_raised);
    EXPECT_EQ(view.hook_calls_inside, 0) << "no call hook for the finalizer";
    EXPECT_EQ(L->hooks_allowed, 1);
}

int g_close_calls = 0;

TEST_F(CollectorTest, CloseRunsEveryFinalizerEvenAfterAnError) {
    lua_State *L2 = lua_newstate(TestAllocator::allocate, &alloc);
    ASSERT_NE(L2, nullptr);
    g_close_calls = 0;
    auto counting = [](lua_State *) -> int {
        g_close_calls++;
        return 0;
    };
    auto failing = [](lua_State *L1) -> int {
        g_close_calls++;
        lua_pushstring(L1, "fails at close");
        return lua_error(L1);
    };
    lua_CFunction handlers[] = {counting, failing, counting, counting};
    for (int i = 0; i < 4; i++) {
        lua_newuserdata(L2, 1);
        lua_newtable(L2);
        lua_pushcfunction(L2, handlers[i]);
        lua_setfield(L2, -2, "__gc");
        lua_setmetatable(L2, -2);
        if (i == 0)
            lua_setfield(L2, LUA_REGISTRYINDEX, "reachable");
        else if (i == 1)
            lua_setglobal(L2, "also_reachable");
        else
            lua_pop(L2, 1);
    }
    lua_close(L2);
    EXPECT_EQ(g_close_calls, 4);
}

// The first call collects (and runs the other finalizers inside that collection).
int collectingFinalizer(lua_State *L) {
    if (++g_close_calls == 1) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Regression: closing the state while a sweep stood at a userdata that close moves to the
// finalizer list left the sweep walking that (circular) list when a finalizer collected.
TEST_F(CollectorTest, CloseDuringASweepKeepsTheSweepOffTheFinalizerList) {
    lua_State *L2 = lua_newstate(TestAllocator::allocate, &alloc);
    ASSERT_NE(L2, nullptr);
    SharedState *g2 = L2->shared;
    const int kCount = 200;
    lua_newtable(L2);
    for (int i = 1; i <= kCount; i++) {
        lua_newuserdata(L2, 4);
        lua_newtable(L2);
        lua_pushcfunction(L2, collectingFinalizer);
        lua_setfield(L2, -2, "__gc");
        lua_setmetatable(L2, -2);
        lua_rawseti(L2, -2, i);
    }
    lua_setfield(L2, LUA_REGISTRYINDEX, "held");
    lua_gc(L2, LUA_GCCOLLECT, 0);
    lua_gc(L2, LUA_GCSETSTEPMUL, 1);  // one sweep of 40 objects per step
    bool placed = false;
    for (int i = 0; i < 100000 && !placed; i++) {
        lua_gc(L2, LUA_GCSTEP, 0);
        if (g2->gc_phase == kPhaseSweep && g2->sweep_pos != &g2->all_objects) {
            // sweep_pos is the next field, at the start of the object that holds it.
            ObjectHeader *owner = reinterpret_cast<ObjectHeader *>(g2->sweep_pos);
            placed = owner->tag == LUA_TUSERDATA;
        }
    }
    ASSERT_TRUE(placed);
    g_close_calls = 0;
    lua_close(L2);
    EXPECT_EQ(g_close_calls, kCount);
}

// ---- cycles ----

// Cycles through native closures, their upvalues and threads are collected as a whole.
TEST_F(CollectorTest, CyclesThroughClosuresAndThreadsAreCollected) {
    pushWeakTable("v", 1);
    int weak = lua_gettop(L);
    // closure -> upvalue table -> closure
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, readUpvalue, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "self");
    lua_setfield(L, weak, "closure");
    lua_pop(L, 1);
    // thread -> its stack -> table -> thread
    lua_State *co = lua_newthread(L);
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "thread");
    lua_xmove(L, co, 1);
    lua_setfield(L, weak, "thread");
    // thread -> its globals table -> thread
    lua_State *co2 = lua_newthread(L);
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "owner");
    lua_setfenv(L, -2);
    lua_setfield(L, weak, "thread2");
    (void)co2;
    collect();
    EXPECT_EQ(countEntries(weak), 0);
    lua_settop(L, weak - 1);
}

// ---- shrinking ----

// Nested native calls: each level calls the next until the argument reaches 0.
int nestCalls(lua_State *L) {
    int n = static_cast<int>(lua_tointeger(L, 1));
    if (n > 0) {
        lua_pushcfunction(L, nestCalls);
        lua_pushinteger(L, n - 1);
        lua_call(L, 1, 0);
    }
    return 0;
}

TEST_F(CollectorTest, ThreadStacksAndFrameVectorsShrinkWhenMostlyUnused) {
    lua_State *co = lua_newthread(L);
    // A call that needs 4000 slots, and 60 nested calls; their frames are gone when they return.
    lua_pushcfunction(co, [](lua_State *L1) -> int {
        if (!lua_checkstack(L1, 4000)) return 0;
        for (int i = 0; i < 4000; i++) lua_pushinteger(L1, i);
        return 0;
    });
    lua_gc(L, LUA_GCSTOP, 0);  // so that the checks after the calls do not shrink them already
    lua_call(co, 0, 0);
    lua_pushcfunction(co, nestCalls);
    lua_pushinteger(co, 60);
    lua_call(co, 1, 0);
    int grown = co->stack_size;
    int grown_frames = co->frames_size;
    ASSERT_GT(grown, 4000);
    ASSERT_GE(grown_frames, 64);
    collect();
    // A cycle traverses a thread twice (again in the atomic phase): it may halve twice.
    EXPECT_LE(co->stack_size, grown / 2 + 6);
    EXPECT_LE(co->frames_size, grown_frames / 2);
    for (int i = 0; i < 8; i++) collect();
    EXPECT_LE(co->stack_size, 90) << "halved each cycle down to the minimum";
    EXPECT_GE(co->stack_size, kInitialStackSize + kStackSpare);
    EXPECT_EQ(co->frames_size, 16) << "frame vectors stop at 16";
    // Still usable.
    lua_pushcfunction(co, nestCalls);
    lua_pushinteger(co, 30);
    lua_call(co, 1, 0);
    lua_pushinteger(co, 5);
    EXPECT_EQ(lua_tointeger(co, -1), 5);
    lua_pop(L, 1);
}

TEST_F(CollectorTest, StringTableAndConcatBufferShrinkAfterASweep) {
    collect();
    int base_size = g->strings.size;
    const int n = gcStressEnabled() ? 1500 : 5000;
    ASSERT_TRUE(lua_checkstack(L, n + 10));
    for (int i = 0; i < n; i++) {
        lua_pushfstring(L, "transient string %d", i);
        setString(L->top - 1, stringInterned(L, asString(L->top - 1)));  // as a key would be
    }
    int grown = g->strings.size;
    ASSERT_GT(grown, base_size);
    lua_settop(L, 0);
    collect();
    EXPECT_EQ(g->strings.size, grown / 2) << "halved once per cycle";
    for (int i = 0; i < 16; i++) collect();
    int size = g->strings.size;
    EXPECT_TRUE(g->strings.count >= static_cast<uint32_t>(size / 4) || size <= 64)
        << "count " << g->strings.count << ", size " << size;
    EXPECT_LT(g->strings.count, static_cast<uint32_t>(size)) << "not halved too far";

    bufferResize(L, &g->concat_buffer, 1000);
    collect();
    // A full collection from the pause sweeps twice (the abandoned marking, then its own cycle).
    EXPECT_EQ(g->concat_buffer.capacity, 250u);
    for (int i = 0; i < 8; i++) collect();
    EXPECT_EQ(g->concat_buffer.capacity, 62u) << "1000 halved down to no more than 64";
}

}  // namespace
