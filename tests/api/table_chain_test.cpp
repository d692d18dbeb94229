// tests/api/table_chain_test.cpp: the collision chains of a hash part, whose nodes are linked by
// their distance: a guest evicted from its node keeps the rest of its chain, and after any
// sequence of insertions every chain stays inside the node vector and every key is found.
#include <map>
#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime_fixture.h"

namespace {

class TableChainTest : public RuntimeTest {
protected:
    TableObject *newTable(int nhash) {
        TableObject *t = tableNew(L, 0, nhash);
        anchor(&t->header);
        return t;
    }
    StringObject *key(int i) { return stringInternC(L, ("key" + std::to_string(i)).c_str()); }
    void insert(TableObject *t, StringObject *s, lua_Number v) { setNumber(tableSetStr(L, t, s), v); }
    static TableNode *nodeHolding(TableObject *t, const StringObject *s) {
        for (int i = 0; i < tableNodeCount(t); i++)
            if (nodeKeyTag(&t->nodes[i]) == LUA_TSTRING && t->nodes[i].key.obj == &s->header) return &t->nodes[i];
        return nullptr;
    }
    // Every chain, followed from every node, stays inside the vector and ends.
    static void expectChainsInside(TableObject *t) {
        for (int i = 0; i < tableNodeCount(t); i++) {
            int steps = 0;
            for (const TableNode *n = &t->nodes[i]; n != nullptr; n = nodeNext(n)) {
                ASSERT_GE(n, t->nodes);
                ASSERT_LT(n, t->nodes + tableNodeCount(t));
                ASSERT_LE(++steps, tableNodeCount(t)) << "a chain loops";
            }
        }
    }
};

TEST_F(TableChainTest, EvictedGuestKeepsTheRestOfItsChain) {
    TableObject *t = newTable(8);
    std::map<const TableNode *, std::vector<StringObject *>> by_position;
    for (int i = 0; i < 200; i++) by_position[stringMainPosition(t, key(i))].push_back(key(i));
    ASSERT_EQ(by_position.size(), 8u);
    // Three keys of one main position make a chain of three: the first at home, the others in
    // free nodes. Then a key whose main position is the middle node moves that guest away,
    // and the guest must keep the last node behind it.
    const std::vector<StringObject *> *same = nullptr;
    for (auto &entry : by_position)
        if (entry.second.size() >= 3) same = &entry.second;
    ASSERT_NE(same, nullptr);
    for (int j = 0; j < 3; j++) insert(t, (*same)[j], j);
    const TableNode *home = stringMainPosition(t, (*same)[0]);
    const TableNode *middle = nodeNext(home);
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(nodeNext(middle), nullptr) << "a chain of three";
    StringObject *evicting = by_position.at(middle).front();
    insert(t, evicting, 10);

    EXPECT_EQ(nodeHolding(t, evicting), middle) << "the new key takes its main position";
    for (int j = 0; j < 3; j++) EXPECT_EQ(tableGetStr(t, (*same)[j])->payload.n, j) << "key " << j;
    EXPECT_EQ(tableGetStr(t, evicting)->payload.n, 10);
    expectChainsInside(t);
}

TEST_F(TableChainTest, EveryKeyStaysReachableThroughGrowthAndRemovals) {
    TableObject *t = newTable(0);
    constexpr int kKeys = 3000;
    for (int i = 0; i < kKeys; i++) {
        insert(t, key(i), i);
        if (i % 3 == 2) setNil(tableSetStr(L, t, key(i - 1)));  // a removal among the insertions
    }
    expectChainsInside(t);
    for (int i = 0; i < kKeys; i++) {
        const Value *v = tableGetStr(t, key(i));
        if (i % 3 == 1 && i + 1 < kKeys)
            EXPECT_TRUE(isNil(v)) << "removed key " << i;
        else
            EXPECT_EQ(v->payload.n, i) << "key " << i;
    }
}

}  // namespace
