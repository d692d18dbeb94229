// tests/api/table_border_test.cpp: the border the length operator returns for tables with holes,
// against a model of the search it must reproduce exactly (scripts see which border of several
// is chosen): a bisection of the array part when its last slot is nil, else a doubling search
// through the integer keys that follow, bisected the same way.
#include <algorithm>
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

// The length tries the border next to its hint first, checking each probe the bisection makes on
// the way to it, level by level from the top of the array. A candidate that is a border but not
// the bisection's (a full prefix followed by a nil and a filled run) must be rejected on arrays
// of every power-of-two size, whatever the hint.
TEST_F(TableBorderTest, HintNextToABorderTheBisectionDoesNotFind) {
    std::mt19937 rng(11);
    for (int log = 1; log <= 18; log++) {
        const int size = 1 << log;
        for (int round = 0; round < 8; round++) {
            // Slots 1..prefix filled, then nil, then run_start..run_end filled; slot size is nil.
            std::uniform_int_distribution<int> pick(0, size - 1);
            int prefix = pick(rng);
            int run_start = std::min(size - 1, prefix + 2 + pick(rng) % 4);
            int run_end = std::min(size - 1, run_start + pick(rng));
            std::vector<bool> filled(static_cast<size_t>(size));
            for (int k = 1; k <= size - 1; k++) filled[static_cast<size_t>(k - 1)] = k <= prefix || (k >= run_start && k <= run_end);
            TableObject *t = withPattern(size, filled, 0);
            const int model = modelBorder(t);
            for (int hint : {prefix - 1, prefix, prefix + 1, run_start - 1, run_end, run_end + 1, model - 1, model, model + 1,
                             size - 1, size, size + 7}) {
                tableBorderHint(t) = static_cast<uint32_t>(std::max(hint, 0));
                ASSERT_EQ(tableLength(t), model) << "size " << size << " prefix " << prefix << " run " << run_start << ".."
                                                 << run_end << " hint " << hint;
            }
            L->top--;
        }
    }
}

}  // namespace
