// tests/api/table_test.cpp: the table structure directly: array sizing by rehash, key identity
// of numbers, insertion against a reference model, traversal with removed and dead keys, the
// length border and the error messages of raw set and next.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime_fixture.h"

namespace {

class TableTest : public RuntimeTest {
protected:
    TableObject *newTable(int narray = 0, int nhash = 0) {
        TableObject *t = tableNew(L, narray, nhash);
        anchor(&t->header);
        return t;
    }
    static Value num(lua_Number n) {
        Value v;
        setNumber(&v, n);
        return v;
    }
    Value str(const char *s) {
        Value v;
        setString(&v, stringInternC(L, s));
        return v;
    }
    void setNum(TableObject *t, lua_Number key, lua_Number value) {
        Value k = num(key);
        setNumber(tableSet(L, t, &k), value);
    }
    static const Value *getNum(TableObject *t, lua_Number key) {
        Value k = num(key);
        return tableGet(t, &k);
    }
    // Every (key, value) pair next yields, in order.
    std::vector<std::pair<Value, Value>> traverse(TableObject *t) {
        std::vector<std::pair<Value, Value>> pairs;
        Value slots[2];
        setNil(&slots[0]);
        while (tableNext(L, t, slots)) pairs.emplace_back(slots[0], slots[1]);
        return pairs;
    }
};

TEST_F(TableTest, SequentialIntegerKeysEndInTheArrayPart) {
    TableObject *t = newTable();
    for (int i = 1; i <= 100; i++) setNumber(tableSetInt(L, t, i), i * 10);
    EXPECT_EQ(t->array_size, 128);
    EXPECT_TRUE(tableHasEmptyHash(t));
    EXPECT_EQ(tableLength(t), 100);
    for (int i = 1; i <= 100; i++) ASSERT_EQ(tableGetInt(t, i)->payload.n, i * 10) << i;
    EXPECT_TRUE(isNil(tableGetInt(t, 101)));
    EXPECT_TRUE(isNil(tableGetInt(t, 0)));
}

TEST_F(TableTest, KeysOneTwoFourGiveAnArrayOfFour) {
    TableObject *t = newTable();
    setNum(t, 1, 1);
    setNum(t, 2, 2);
    setNum(t, 4, 4);
    EXPECT_EQ(t->array_size, 4);
    EXPECT_TRUE(tableHasEmptyHash(t));
    EXPECT_EQ(tableLength(t), 4);  // the array is full at its end: the border found is 4
    EXPECT_TRUE(isNil(getNum(t, 3)));
}

TEST_F(TableTest, HalfFullRangeStaysInTheHashPart) {
    // Keys 2 and 3 use exactly half of 1..2 and of 1..4: more than half is needed.
    TableObject *t = newTable();
    setNum(t, 2, 2);
    setNum(t, 3, 3);
    EXPECT_EQ(t->array_size, 0);
    EXPECT_EQ(tableNodeCount(t), 2);
    setNum(t, 1, 1);  // now 3 of 1..4 are used
    EXPECT_EQ(t->array_size, 4);
    EXPECT_EQ(tableLength(t), 3);
}

TEST_F(TableTest, NumberKeyIdentity) {
    TableObject *t = newTable();
    const lua_Number big = std::ldexp(1.0, 40);
    setNum(t, big, 1);
    setNum(t, big + 0.5, 2);
    EXPECT_EQ(getNum(t, big)->payload.n, 1);
    EXPECT_EQ(getNum(t, big + 0.5)->payload.n, 2);

    setNum(t, 1, 10);
    EXPECT_EQ(getNum(t, 1.0)->payload.n, 10);
    EXPECT_EQ(tableGetInt(t, 1)->payload.n, 10);  // the integer path finds the number key

    // 0 is never an array key: it lives in the hash part, where -0 must find it too.
    setNum(t, -0.0, 5);
    EXPECT_EQ(getNum(t, 0.0)->payload.n, 5);
    EXPECT_EQ(tableGetInt(t, 0)->payload.n, 5);
    setNum(t, 0.0, 6);
    EXPECT_EQ(getNum(t, -0.0)->payload.n, 6);

    // Numbers beyond the int range and negative integers are ordinary hash keys.
    setNum(t, -7, 7);
    setNum(t, 3e10, 8);
    EXPECT_EQ(getNum(t, -7)->payload.n, 7);
    EXPECT_EQ(getNum(t, 3e10)->payload.n, 8);
    EXPECT_EQ(traverse(t).size(), 6u);
}

TEST_F(TableTest, KeysOfEveryKindAgainstAModel) {
    // Random inserts, updates and removals of number, string, boolean, light userdata and
    // table keys, checked against a reference map after every operation batch: exercises the
    // collision chains (moving guests out of main positions), the free pointer and rehashes.
    TableObject *t = newTable();
    std::vector<Value> keys;
    for (int i = -20; i <= 300; i++) keys.push_back(num(i));
    for (int i = 0; i < 40; i++) keys.push_back(num(i + 0.25));
    for (int i = 0; i < 200; i++) keys.push_back(str(("k" + std::to_string(i)).c_str()));
    Value b;
    setBoolean(&b, 0);
    keys.push_back(b);
    setBoolean(&b, 1);
    keys.push_back(b);
    static int cells[16];
    for (int &c : cells) {
        Value v;
        setLightUserdata(&v, &c);
        keys.push_back(v);
    }
    for (int i = 0; i < 10; i++) {
        TableObject *k = newTable();
        Value v;
        setTable(&v, k);
        keys.push_back(v);
    }
    std::map<size_t, double> model;  // key index -> value
    std::mt19937 rng(12345);
    for (int round = 0; round < 6000; round++) {
        size_t index = rng() % keys.size();
        if (rng() % 4 == 0) {
            Value *slot = const_cast<Value *>(tableGet(t, &keys[index]));
            if (!isNil(slot)) setNil(slot);  // removal: the raw set of nil writes the slot
            model.erase(index);
        } else {
            double value = round;
            setNumber(tableSet(L, t, &keys[index]), value);
            model[index] = value;
        }
        if (round % 500 == 0 || round == 5999) {
            for (size_t i = 0; i < keys.size(); i++) {
                const Value *v = tableGet(t, &keys[i]);
                auto it = model.find(i);
                if (it == model.end()) {
                    ASSERT_TRUE(isNil(v)) << "round " << round << " key " << i;
                } else {
                    ASSERT_EQ(v->payload.n, it->second) << "round " << round << " key " << i;
                }
            }
            ASSERT_EQ(traverse(t).size(), model.size()) << "round " << round;
        }
    }
}

TEST_F(TableTest, RemovedKeyKeepsItsNode) {
    TableObject *t = newTable();
    Value x = str("x");
    Value y = str("y");
    setNumber(tableSet(L, t, &x), 1);
    setNumber(tableSet(L, t, &y), 2);
    int node_count = tableNodeCount(t);
    Value *slot = const_cast<Value *>(tableGet(t, &x));
    setNil(slot);
    auto pairs = traverse(t);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first.payload.obj, y.payload.obj);
    // Assigning again reuses the node: same slot, no rehash.
    EXPECT_EQ(tableSet(L, t, &x), slot);
    EXPECT_EQ(tableNodeCount(t), node_count);
}

TEST_F(TableTest, NextContinuesAfterClearingAndOverDeadKeys) {
    TableObject *t = newTable();
    std::vector<Value> keys;
    for (int i = 0; i < 20; i++) {
        keys.push_back(str(("key" + std::to_string(i)).c_str()));
        setNumber(tableSet(L, t, &keys.back()), i);
    }
    for (int i = 1; i <= 5; i++) setNumber(tableSetInt(L, t, i), i);
    // Clear every pair while traversing; every pair is still visited exactly once.
    Value slots[2];
    setNil(&slots[0]);
    int visited = 0;
    bool dead_done = false;
    while (tableNext(L, t, slots)) {
        visited++;
        Value *slot = const_cast<Value *>(tableGet(t, &slots[0]));
        ASSERT_FALSE(isNil(slot));
        setNil(slot);
        if (isString(&slots[0]) && !dead_done) {
            // What the collector does to a cleared collectable key: the key becomes dead;
            // the traversal must still continue from it.
            for (int i = 0; i < tableNodeCount(t); i++)
                if (nodeKeyTag(&t->nodes[i]) == LUA_TSTRING && t->nodes[i].key.obj == slots[0].payload.obj)
                    setNodeKeyTag(&t->nodes[i], kTagDeadKey);
            dead_done = true;
        }
    }
    EXPECT_TRUE(dead_done);
    EXPECT_EQ(visited, 25);
    EXPECT_TRUE(traverse(t).empty());
}

TEST_F(TableTest, RaisedMessages) {
    TableObject *t = newTable();
    Value nil;
    setNil(&nil);
    Value nan = num(std::nan(""));
    EXPECT_EQ(errorOf([&](lua_State *L1) { tableSet(L1, t, &nil); }), "table index is nil");
    EXPECT_EQ(errorOf([&](lua_State *L1) { tableSet(L1, t, &nan); }), "table index is NaN");
    EXPECT_TRUE(isNil(tableGet(t, &nil)));
    EXPECT_TRUE(isNil(tableGet(t, &nan)));
    setNum(t, 1, 1);
    EXPECT_EQ(errorOf([&](lua_State *L1) {
                  Value slots[2];
                  setString(&slots[0], stringInternC(L1, "absent"));
                  tableNext(L1, t, slots);
              }),
              "invalid key to 'next'");
    EXPECT_EQ(errorOf([&](lua_State *L1) { tableNew(L1, 0, (1 << 26) + 1); }), "table overflow");
}

TEST_F(TableTest, CreationSizes) {
    TableObject *t5 = newTable(3, 5);
    EXPECT_EQ(t5->array_size, 3);
    EXPECT_EQ(tableNodeCount(t5), 8);
    EXPECT_FALSE(tableHasEmptyHash(t5));
    EXPECT_EQ(tableAbsentEvents(t5), kAbsentEventBits);
    EXPECT_EQ(tableAllocBytes(t5), sizeof(TableObject) + 3 * sizeof(Value) + 8 * sizeof(TableNode));
    TableObject *t0 = newTable(0, 0);
    EXPECT_TRUE(tableHasEmptyHash(t0));
    EXPECT_EQ(tableNodeCount(t0), 1);
    EXPECT_EQ(tableAllocBytes(t0), sizeof(TableObject));
    TableObject *t1 = newTable(0, 1);
    EXPECT_EQ(tableNodeCount(t1), 1);
    EXPECT_FALSE(tableHasEmptyHash(t1));
}

TEST_F(TableTest, GenericSetClearsTheAbsenceCacheOthersKeepIt) {
    TableObject *t = newTable(0, 4);
    tableSetStr(L, t, stringInternC(L, "a"));
    tableSetInt(L, t, 1);
    EXPECT_EQ(tableAbsentEvents(t), kAbsentEventBits);
    Value k = str("a");
    tableSet(L, t, &k);  // even when the key exists
    EXPECT_EQ(tableAbsentEvents(t), 0);
}

TEST_F(TableTest, LengthBorders) {
    TableObject *a = newTable(8, 0);
    for (int i = 1; i <= 5; i++) setNumber(tableSetInt(L, a, i), i);
    EXPECT_EQ(tableLength(a), 5);  // border inside the array part
    EXPECT_EQ(tableLength(newTable()), 0);

    TableObject *h = newTable(0, 16);  // integer keys in the hash part: the unbounded search
    for (int i = 1; i <= 10; i++) setNumber(tableSetInt(L, h, i), i);
    EXPECT_EQ(h->array_size, 0);
    EXPECT_EQ(tableLength(h), 10);

    TableObject *m = newTable(4, 8);  // full array continued in the hash part
    for (int i = 1; i <= 7; i++) setNumber(tableSetInt(L, m, i), i);
    EXPECT_EQ(m->array_size, 4);
    EXPECT_EQ(tableLength(m), 7);
}

TEST_F(TableTest, ResizeArrayMovesKeysBetweenParts) {
    TableObject *t = newTable(0, 32);
    for (int i = 1; i <= 20; i++) setNumber(tableSetInt(L, t, i), i);
    Value s = str("s");
    setNumber(tableSet(L, t, &s), 99);
    tableResizeArray(L, t, 20);
    EXPECT_EQ(t->array_size, 20);
    EXPECT_EQ(tableNodeCount(t), 32);
    tableResizeArray(L, t, 8);  // keys 9..20 go back to the hash part
    EXPECT_EQ(t->array_size, 8);
    for (int i = 1; i <= 20; i++) ASSERT_EQ(tableGetInt(t, i)->payload.n, i) << i;
    EXPECT_EQ(tableGet(t, &s)->payload.n, 99);
    EXPECT_EQ(traverse(t).size(), 21u);
}

TEST_F(TableTest, TraversalOrderIsArrayThenNodes) {
    TableObject *t = newTable(3, 2);
    setNumber(tableSetInt(L, t, 2), 2);
    Value s = str("s");
    setNumber(tableSet(L, t, &s), 3);
    setNumber(tableSetInt(L, t, 1), 1);
    auto pairs = traverse(t);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first.payload.n, 1);
    EXPECT_EQ(pairs[1].first.payload.n, 2);
    EXPECT_EQ(pairs[2].first.tag, LUA_TSTRING);
}

TEST_F(TableTest, FailedGrowthLeavesTheTableUsable) {
    TableObject *t = newTable();
    for (int i = 1; i <= 8; i++) setNumber(tableSetInt(L, t, i), i);
    size_t before = 0;
    int status = protect([&](lua_State *L1) {
        before = g->total_bytes;
        alloc.fail = true;  // the rehash for key 9 cannot allocate its new array
        setNumber(tableSetInt(L1, t, 9), 9);
    });
    alloc.fail = false;
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(g->total_bytes, before);
    for (int i = 1; i <= 8; i++) ASSERT_EQ(tableGetInt(t, i)->payload.n, i);
    setNumber(tableSetInt(L, t, 9), 9);
    EXPECT_EQ(tableLength(t), 9);
}

TEST_F(TableTest, ShrinkingTheArrayNeedsNoShrinkingReallocation) {
    // A rehash that shrinks the array moves keys to the new hash part; an allocator that
    // refuses to shrink blocks must not leave the table half moved.
    TableObject *t = newTable(64, 0);
    for (int i = 1; i <= 3; i++) setNumber(tableSetInt(L, t, i), i);
    setNumber(tableSetInt(L, t, 40), 40);
    alloc.fail_shrink = true;
    Value s = str("s");
    setNumber(tableSet(L, t, &s), 99);  // no free node: rehash to an array of 4
    alloc.fail_shrink = false;
    EXPECT_EQ(t->array_size, 4);
    for (int i = 1; i <= 3; i++) EXPECT_EQ(tableGetInt(t, i)->payload.n, i);
    EXPECT_EQ(tableGetInt(t, 40)->payload.n, 40);
    EXPECT_EQ(tableGet(t, &s)->payload.n, 99);
    EXPECT_EQ(traverse(t).size(), 5u);
}

TEST_F(TableTest, FailedShrinkingRehashChangesNothing) {
    TableObject *t = newTable(64, 0);
    for (int i = 1; i <= 3; i++) setNumber(tableSetInt(L, t, i), i);
    size_t before = 0;
    int status = protect([&](lua_State *L1) {
        before = g->total_bytes;
        alloc.fail = true;
        Value k;
        setString(&k, stringInternC(L1, "not enough memory"));  // exists: no allocation
        tableSet(L1, t, &k);
    });
    alloc.fail = false;
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(g->total_bytes, before);
    EXPECT_EQ(t->array_size, 64);
    EXPECT_TRUE(tableHasEmptyHash(t));
    EXPECT_EQ(traverse(t).size(), 3u);
}

}  // namespace
