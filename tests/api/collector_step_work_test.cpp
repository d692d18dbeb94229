// tests/api/collector_step_work_test.cpp: the work of one collector step while gray objects are
// left: it traverses gray objects one after the other until their cost reaches the step's limit
// (10 units per percent of step multiplier), and not one more.
#include <gtest/gtest.h>

#include <vector>

#include "engine/playpen.h"
#include "runtime/collector.h"
#include "runtime_fixture.h"

namespace {

constexpr int kChildren = 200;

class CollectorStepWorkTest : public RuntimeTest {
protected:
    // registry.big = an array of kChildren empty tables, each costing its bare record.
    void SetUp() override {
        RuntimeTest::SetUp();
        lua_createtable(L, kChildren, 0);
        for (int i = 1; i <= kChildren; i++) {
            lua_newtable(L);
            children.push_back(static_cast<const TableObject *>(lua_topointer(L, -1)));
            lua_rawseti(L, -2, i);
        }
        big = static_cast<const TableObject *>(lua_topointer(L, -1));
        lua_setfield(L, LUA_REGISTRYINDEX, "big");
        lua_gc(L, LUA_GCCOLLECT, 0);
    }

    // One step with limit 10 * stepmul.
    void step(int stepmul) {
        lua_gc(L, LUA_GCSETSTEPMUL, stepmul);
        lua_gc(L, LUA_GCSTEP, 0);
    }

    int blackChildren() const {
        int n = 0;
        for (const TableObject *t : children) n += isBlack(&t->header) ? 1 : 0;
        return n;
    }

    const TableObject *big = nullptr;
    std::vector<const TableObject *> children;
};

// Regression guard for the batched propagation: a step used to run one single step at a time,
// and the batch must stop where those would have stopped.
TEST_F(CollectorStepWorkTest, StepStopsAtTheGrayObjectThatUsesUpItsLimit) {
    if (gcStressEnabled()) GTEST_SKIP() << "stress builds collect at every check";
    // A limit of 10 is below every object's cost: one traversal per step, until big is done.
    int steps = 0;
    while (!isBlack(&big->header) && steps < 1000) {
        ObjectHeader *head = g->gc_phase == kPhasePropagate ? g->gray_list : nullptr;
        step(1);
        steps++;
        ASSERT_EQ(g->gc_phase, kPhasePropagate) << "the roots hold more than big";
        if (head != nullptr) {
            EXPECT_NE(g->gray_list, head) << "step " << steps << " traversed the head";
        }
    }
    ASSERT_TRUE(isBlack(&big->header));
    // big's children are now the first gray objects, none traversed yet.
    ASSERT_EQ(blackChildren(), 0);
    const size_t cost = sizeof(TableObject);  // an empty table: no array, the shared empty node
    struct Case {
        int stepmul;
        int traversed;
    };
    // Limits just below and just above two and three times the cost.
    const Case cases[] = {
        {1, 1},
        {static_cast<int>(2 * cost / 10), 2},      // below 2 * cost: the second reaches it
        {static_cast<int>(2 * cost / 10) + 1, 3},  // above 2 * cost: a third is needed
        {static_cast<int>(3 * cost / 10), 3},
    };
    int done = 0;
    for (const Case &c : cases) {
        step(c.stepmul);
        done += c.traversed;
        EXPECT_EQ(blackChildren(), done) << "step multiplier " << c.stepmul;
        EXPECT_EQ(g->gc_phase, kPhasePropagate);
    }
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
}

}  // namespace
