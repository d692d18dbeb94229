// tests/api/table_record_cells_test.cpp: small array parts kept in the cells of the table
// record's own block: where the array lives at each size, the exact bytes the engine counts and
// frees for them as tables are created, grown, shrunk, emptied and collected, and the absence
// flags sharing the record's flags byte with the cell count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/playpen.h"
#include "engine/state.h"
#include "runtime/metamethods.h"
#include "runtime/table.h"

namespace {

// Passes every request to the C library and checks that each block is resized and freed with
// the size it was allocated with: a table freeing its record or array with a wrong size shows
// up here, not only as a drifting byte count.
struct SizeCheckingAllocator {
    std::map<void *, size_t> live;
    int wrong_sizes = 0;

    static void *allocate(void *ud, void *block, size_t osize, size_t nsize) {
        SizeCheckingAllocator *a = static_cast<SizeCheckingAllocator *>(ud);
        if (block != nullptr) {
            auto it = a->live.find(block);
            if (it == a->live.end() || it->second != osize) a->wrong_sizes++;
            if (it != a->live.end()) a->live.erase(it);
        }
        if (nsize == 0) {
            free(block);
            return nullptr;
        }
        void *p = realloc(block, nsize);
        if (p != nullptr) a->live[p] = nsize;
        else if (block != nullptr) a->live[block] = osize;  // a refused resize keeps the block
        return p;
    }
};

class TableRecordCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(SizeCheckingAllocator::allocate, &alloc);
        ASSERT_NE(L, nullptr);
        g = L->shared;
        luaL_openlibs(L);
    }
    void TearDown() override {
        lua_close(L);
        EXPECT_EQ(alloc.wrong_sizes, 0);
        EXPECT_TRUE(alloc.live.empty());
    }

    // The bytes the engine counts as allocated.
    size_t counted() const { return g->total_bytes; }
    // The bytes the allocator holds: equal to counted() when every request carried its size.
    size_t held() const {
        size_t sum = 0;
        for (const auto &[block, size] : alloc.live) sum += size;
        return sum;
    }
    TableObject *topTable() { return asTable(L->top - 1); }
    void run(const char *code) {
        ASSERT_EQ(luaL_loadstring(L, code), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }

    SizeCheckingAllocator alloc;
    lua_State *L = nullptr;
    SharedState *g = nullptr;
};

bool arrayInRecord(TableObject *t) { return t->array == tableRecordArray(t); }

TEST_F(TableRecordCellsTest, CreateTableSizesZeroToFour) {
    lua_gc(L, LUA_GCSTOP, 0);
    struct Case {
        int narray;
        int nrec;
        bool in_record;  // the array part lives in the record's block
        size_t bytes;    // all a new table costs
    } cases[] = {
        {0, 0, true, sizeof(TableObject)},
        {1, 0, false, sizeof(TableObject) + sizeof(Value)},  // a one-item list usually grows
        {2, 0, true, sizeof(TableObject) + 2 * sizeof(Value)},
        {3, 0, true, sizeof(TableObject) + 3 * sizeof(Value)},
        {4, 0, false, sizeof(TableObject) + 4 * sizeof(Value)},
        {2, 3, true, sizeof(TableObject) + 2 * sizeof(Value) + 4 * sizeof(TableNode)},
        {-1, 0, true, sizeof(TableObject)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.narray) + ", " + std::to_string(c.nrec));
        const size_t before = counted();
        lua_createtable(L, c.narray, c.nrec);
        TableObject *t = topTable();
        EXPECT_EQ(t->array_size, c.narray > 0 ? c.narray : 0);
        EXPECT_EQ(arrayInRecord(t), c.in_record);
        EXPECT_EQ(counted() - before, c.bytes);
        EXPECT_EQ(tableAllocBytes(t), c.bytes);
        EXPECT_EQ(held(), counted());
        for (int i = 1; i <= t->array_size; i++) EXPECT_TRUE(isNil(tableGetInt(t, i)));
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCRESTART, 0);
}

TEST_F(TableRecordCellsTest, GrowingMovesTheArrayToAVectorAndTheCellsStay) {
    lua_createtable(L, 2, 0);
    TableObject *t = topTable();
    for (int i = 1; i <= 2; i++) {
        lua_pushinteger(L, i * 10);
        lua_rawseti(L, -2, i);
    }
    ASSERT_TRUE(arrayInRecord(t));
    for (int i = 3; i <= 20; i++) {  // rehashes grow the array to 4, 8, 16 and 32 slots
        lua_pushinteger(L, i * 10);
        lua_rawseti(L, -2, i);
    }
    EXPECT_FALSE(arrayInRecord(t));
    EXPECT_EQ(t->array_size, 32);
    EXPECT_EQ(tableRecordCells(t), 2);
    EXPECT_EQ(tableAllocBytes(t), sizeof(TableObject) + 2 * sizeof(Value) + 32 * sizeof(Value));
    EXPECT_EQ(static_cast<int>(lua_objlen(L, -1)), 20);
    for (int i = 1; i <= 20; i++) {
        lua_rawgeti(L, -1, i);
        EXPECT_EQ(lua_tointeger(L, -1), i * 10);
        lua_pop(L, 1);
    }
    EXPECT_EQ(held(), counted());
}

TEST_F(TableRecordCellsTest, ShrinkingBackToTheCellsFreesTheVector) {
    lua_createtable(L, 3, 0);
    TableObject *t = topTable();
    for (int i = 1; i <= 8; i++) {
        lua_pushinteger(L, i);
        lua_rawseti(L, -2, i);
    }
    ASSERT_EQ(t->array_size, 8);
    ASSERT_FALSE(arrayInRecord(t));
    for (int i = 3; i <= 8; i++) {  // keep 1 and 2
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    // String keys fill the hash part until a rehash counts two integer keys: an array of 2.
    for (int k = 0; k < 4; k++) {
        lua_pushinteger(L, k);
        lua_setfield(L, -2, ("k" + std::to_string(k)).c_str());
    }
    EXPECT_EQ(t->array_size, 2);
    EXPECT_TRUE(arrayInRecord(t));
    EXPECT_EQ(tableAllocBytes(t),
              sizeof(TableObject) + 3 * sizeof(Value) + sizeof(TableNode) * static_cast<size_t>(tableNodeCount(t)));
    EXPECT_EQ(static_cast<int>(lua_objlen(L, -1)), 2);
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
    EXPECT_EQ(held(), counted());
}

TEST_F(TableRecordCellsTest, ShrinkingInsideTheCellsKeepsThem) {
    lua_createtable(L, 3, 0);
    TableObject *t = topTable();
    lua_pushinteger(L, 1);
    lua_rawseti(L, -2, 1);
    // Keys 2 and 3 empty: the rehash for the first string key sizes the array to 1 slot.
    lua_pushinteger(L, 7);
    lua_setfield(L, -2, "x");
    EXPECT_EQ(t->array_size, 1);
    EXPECT_TRUE(arrayInRecord(t));
    EXPECT_EQ(tableRecordCells(t), 3);
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_EQ(held(), counted());
}

TEST_F(TableRecordCellsTest, AbsenceFlagsKeepTheCellCount) {
    lua_createtable(L, 2, 1);
    TableObject *mt = topTable();
    EXPECT_EQ(tableAbsentEvents(mt), kAbsentEventBits);
    Value k;
    setString(&k, g->event_names[kEventIndex]);
    tableSet(L, mt, &k);  // a generic raw set clears every absence bit
    EXPECT_EQ(tableAbsentEvents(mt), 0);
    EXPECT_EQ(tableRecordCells(mt), 2);
    EXPECT_EQ(eventLookupCached(L, mt, kEventMode), nullptr);  // absent: the bit is set again
    EXPECT_TRUE(tableEventKnownAbsent(mt, kEventMode));
    EXPECT_EQ(tableRecordCells(mt), 2);
    EXPECT_EQ(tableAllocBytes(mt), sizeof(TableObject) + 2 * sizeof(Value) + sizeof(TableNode));
    lua_pop(L, 1);
}

TEST_F(TableRecordCellsTest, ConstructorsAndCollectionsKeepTheCountExact) {
    // Lists of every short form, open ones getting 0 to 5 results, grown, emptied and dropped
    // while the collector runs in small steps: what the engine counts is what it holds.
    run(R"(
        local function results(n, ...) if n == 0 then return ... end return n, results(n - 1, ...) end
        local keep = {}
        for round = 1, 300 do
          local n = round % 6
          local t = ({ {}, {1}, {1, 2}, {1, 2, 3}, {1, results(n)}, {1, 2, results(n)} })[round % 6 + 1]
          if round % 3 == 0 then for i = #t + 1, #t + 5 do t[i] = i end end
          if round % 5 == 0 then for i = #t, 1, -1 do t[i] = nil end t.x = 1 end
          if round % 2 == 0 then keep[#keep + 1] = t end
          if #keep > 20 then keep = {} end
          collectgarbage("step", 1)
        end
        local t = {1, results(1)}
        assert(#t == 2 and t[2] == 1)
        t = {1, 2, results(0)}
        assert(#t == 2)
        t = {1, results(3)}
        assert(#t == 4 and t[2] == 3 and t[4] == 1)
    )");
    EXPECT_EQ(held(), counted());
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(held(), counted());
}

TEST_F(TableRecordCellsTest, AnOpenListOfOneResultFitsTheRecord) {
    run(R"(
        function one() return 2 end
        function build() list = {1, one()} end
    )");
    run("build()");  // the first call may grow the stack and the frames
    lua_gc(L, LUA_GCSTOP, 0);
    lua_getglobal(L, "build");
    const size_t before = counted();
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    lua_getglobal(L, "list");
    TableObject *t = topTable();
    EXPECT_EQ(t->array_size, 2);
    EXPECT_TRUE(arrayInRecord(t));
    EXPECT_EQ(counted() - before, sizeof(TableObject) + 2 * sizeof(Value));
    lua_pop(L, 1);
    lua_gc(L, LUA_GCRESTART, 0);
}

}  // namespace
