// tests/api/table_border_test.cpp: the border the length operator returns for tables with holes,
// against a model of the search it must reproduce exactly (scripts see which border of several
// is chosen): a bisection of the array part when its last slot is nil, else a doubling search
// through the integer keys that follow, bisected the same way.
#include <random>
#include <vector>

#include "runtime/table.h"
#include "runtime_fixture.h"

namespace {

// The model: probes only through tableGetInt, so it does not share the code under test.
int modelBorder(TableObject *t) {
    auto present = [t](unsigned k) { return !isNil(tableGetInt(t, static_cast<int>(k))); };
    unsigned i = 0;
    unsigned j = static_cast<unsigned>(t->array_size);
    if (j == 0 || present(j)) {
        if (tableHasEmptyHash(t)) return static_cast<int>(j);
        i = j;
        j++;
        while (present(j)) {
            i = j;
            j *= 2;
        }
    }
    while (j - i > 1) {
        unsigned m = (i + j) / 2;
        if (present(m)) i = m;
        else j = m;
    }
    return static_cast<int>(i);
}

class TableBorderTest : public RuntimeTest {
protected:
    TableObject *newTable(int narray, int nhash) {
        TableObject *t = tableNew(L, narray, nhash);
        anchor(&t->header);
        return t;
    }
    // A table whose array part has exactly `size` slots, slot k + 1 filled when bit k is set;
    // extra integer keys size + 1 .. size + hash_keys go to the hash part when it has room.
    TableObject *withPattern(int size, const std::vector<bool> &filled, int hash_keys) {
        TableObject *t = newTable(size, hash_keys);
        for (int k = 0; k < size; k++)
            if (filled[static_cast<size_t>(k)]) setNumber(tableSetInt(L, t, k + 1), k + 1);
        for (int k = 1; k <= hash_keys; k++) setNumber(tableSetInt(L, t, size + k), k);
        EXPECT_EQ(t->array_size, size);
        return t;
    }
};

TEST_F(TableBorderTest, EveryHolePatternOfSmallArrays) {
    for (int size = 1; size <= 11; size++) {
        for (unsigned bits = 0; bits < (1u << size); bits++) {
            std::vector<bool> filled(static_cast<size_t>(size));
            for (int k = 0; k < size; k++) filled[static_cast<size_t>(k)] = (bits >> k) & 1u;
            for (int hash_keys : {0, 3}) {
                TableObject *t = withPattern(size, filled, hash_keys);
                ASSERT_EQ(tableLength(t), modelBorder(t)) << "size " << size << " bits " << bits << " hash " << hash_keys;
                L->top--;
            }
        }
    }
}

TEST_F(TableBorderTest, RandomHolesInLargeArrays) {
    std::mt19937 rng(7);
    const int sizes[] = {100, 1000, 1024, 4097, 65536};
    const double densities[] = {0.05, 0.5, 0.95, 0.999};
    for (int size : sizes) {
        for (double density : densities) {
            std::bernoulli_distribution keep(density);
            for (int round = 0; round < 20; round++) {
                std::vector<bool> filled(static_cast<size_t>(size));
                for (int k = 0; k < size; k++) filled[static_cast<size_t>(k)] = keep(rng);
                TableObject *t = withPattern(size, filled, round % 2 == 0 ? 0 : 5);
                ASSERT_EQ(tableLength(t), modelBorder(t)) << "size " << size << " density " << density << " round " << round;
                L->top--;
            }
        }
    }
}

TEST_F(TableBorderTest, GrowingListAfterEachAppend) {
    TableObject *t = newTable(0, 0);
    for (int n = 1; n <= 5000; n++) {
        setNumber(tableSetInt(L, t, tableLength(t) + 1), n);
        ASSERT_EQ(tableLength(t), n);
        ASSERT_EQ(modelBorder(t), n);
    }
}

}  // namespace
