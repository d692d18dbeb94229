// engine/sort.cpp: table.sort's quicksort over t[1..n] (the library's argument checks are in
// lib/table.cpp). It reads and writes the table's cells and the stack directly, but step for step
// as the library would through the interface: the same raw reads and writes, comparisons, calls
// and stack slots, so results, errors, hooks and what the debug library sees are unchanged.
#include <utility>

#include "engine/call.h"
#include "lib/listsort.h"
#include "runtime/collector.h"
#include "runtime/table.h"
#include "runtime/vm.h"

namespace {

// After a partition of [l, u] around the pivot at i: sorts the smaller part by recursion and
// leaves the larger one in [*l, *u] for the caller's loop, so the native recursion stays
// logarithmic.
template <typename Sorter>
void recurseOnSmallerPart(Sorter &sorter, int i, int *l, int *u) {
    if (i - *l < *u - i) {
        sorter.sortRange(*l, i - 1);
        *l = i + 1;
    } else {
        sorter.sortRange(i + 1, *u);
        *u = i - 1;
    }
}

// The working values live on the stack above the table (index 1) and the comparison function
// (index 2), where the collector sees them, and are addressed from the top like interface
// indices. Nothing is cached across a comparison: it may run code that moves the stack or
// resizes the table. Instantiated for sorts with and without a comparison function, so that the
// choice is made once per sort.
template <bool kWithFunction>
class ListSorter {
public:
    explicit ListSorter(lua_State *L) : L_(L) {}

    void sortRange(int l, int u);

private:
    TableObject *table() const { return asTable(L_->base); }
    Value *slot(int idx) const { return L_->top + idx; }  // idx < 0, like an interface index
    void pop(int n) { L_->top -= n; }

    // Pushes t[n] (raw).
    void push(int n) {
        *L_->top = *tableGetInt(table(), n);
        L_->top++;
    }
    // Pops the top value into t[n] (raw, with the collector's barrier).
    void popInto(int n) {
        TableObject *t = table();
        Value *cell = tableSetInt(L_, t, n);
        Value *v = --L_->top;
        *cell = *v;
        barrierBackward(L_, t, v);
    }
    // Stores the top value at t[i] and the one below it at t[j], popping both.
    void storePair(int i, int j) {
        popInto(i);
        popInto(j);
    }
    // The value at index a < the one at b (both negative): the comparison function's truth, or
    // the language's order (numbers compared here, anything else by the interpreter).
    bool less(int a, int b) {
        const Value *x = slot(a);
        const Value *y = slot(b);
        if constexpr (!kWithFunction) {
            if (isNumber(x) && isNumber(y)) return x->payload.n < y->payload.n;
            return vmLessThan(L_, x, y);
        } else {
            Value *func = L_->top;
            func[0] = L_->base[1];
            func[1] = *x;
            func[2] = *y;
            L_->top = func + 3;
            callValueInline(L_, func, 1);
            bool result = !isFalse(L_->top - 1);
            L_->top--;
            return result;
        }
    }
    [[noreturn]] void invalidOrder() {
        luaL_error(L_, "invalid order function for sorting");
        __builtin_unreachable();
    }

    lua_State *L_;
};

// Quicksort of t[l..u] with a median-of-three pivot.
template <bool kWithFunction>
void ListSorter<kWithFunction>::sortRange(int l, int u) {
    while (l < u) {
        push(l);
        push(u);
        if (less(-1, -2))  // a[u] < a[l]
            storePair(l, u);
        else
            pop(2);
        if (u - l == 1) break;
        int i = l + (u - l) / 2;
        push(i);
        push(l);
        if (less(-2, -1)) {  // a[i] < a[l]
            storePair(i, l);
        } else {
            pop(1);
            push(u);
            if (less(-1, -2))  // a[u] < a[i]
                storePair(i, u);
            else
                pop(2);
        }
        if (u - l == 2) break;
        push(i);  // the pivot P stays on the stack during the partition
        *L_->top = L_->top[-1];
        L_->top++;
        push(u - 1);
        storePair(i, u - 1);  // P now stands at u - 1
        i = l;
        int j = u - 1;
        for (;;) {
            // The scans stop at the range bounds: passing one means the order is inconsistent.
            for (;;) {
                if (++i > u) invalidOrder();
                push(i);
                if (!less(-1, -2)) break;  // a[i] < P
                pop(1);
            }
            for (;;) {
                if (--j < l) invalidOrder();
                push(j);
                if (!less(-3, -1)) break;  // P < a[j]
                pop(1);
            }
            if (j < i) {
                pop(3);  // a[i], a[j] and P
                break;
            }
            storePair(i, j);
        }
        push(u - 1);
        push(i);
        storePair(u - 1, i);  // the pivot goes to i
        recurseOnSmallerPart(*this, i, &l, &u);
    }
}

// The same quicksort, comparison for comparison and exchange for exchange, on the cells of the
// array part themselves, for a sort in the language's order of values that are all numbers or
// all strings: such a comparison runs no code, allocates nothing and raises nothing, so neither
// the table nor the collector can change under the sort, and the stack is not needed.
template <typename Less>
class CellSorter {
public:
    CellSorter(lua_State *L, Value *cells, Less less) : L_(L), a_(cells - 1), less_(less) {}

    void sortRange(int l, int u);

private:
    void exchange(int i, int j) { std::swap(a_[i], a_[j]); }
    [[noreturn]] void invalidOrder() {
        luaL_error(L_, "invalid order function for sorting");
        __builtin_unreachable();
    }

    lua_State *L_;
    Value *a_;  // a_[k] is t[k]
    Less less_;
};

template <typename Less>
void CellSorter<Less>::sortRange(int l, int u) {
    while (l < u) {
        if (less_(a_[u], a_[l])) exchange(l, u);
        if (u - l == 1) break;
        int i = l + (u - l) / 2;
        if (less_(a_[i], a_[l]))
            exchange(i, l);
        else if (less_(a_[u], a_[i]))
            exchange(i, u);
        if (u - l == 2) break;
        const Value pivot = a_[i];
        exchange(i, u - 1);  // P now stands at u - 1
        i = l;
        int j = u - 1;
        for (;;) {
            do {
                if (++i > u) invalidOrder();
            } while (less_(a_[i], pivot));
            do {
                if (--j < l) invalidOrder();
            } while (less_(pivot, a_[j]));
            if (j < i) break;
            exchange(i, j);
        }
        exchange(u - 1, i);  // the pivot goes to i
        recurseOnSmallerPart(*this, i, &l, &u);
    }
}

// The tag that every one of the n cells has, or -1 when they differ.
int commonTag(const Value *cells, int n) {
    const int tag = cells[0].tag;
    for (int k = 1; k < n; k++)
        if (cells[k].tag != tag) return -1;
    return tag;
}

// Sorts t[1..n] on the cells when the values allow it (see CellSorter); false leaves the sort
// to ListSorter.
bool sortCells(lua_State *L, int n) {
    TableObject *t = asTable(L->base);
    if (n < 2 || n > t->array_size) return false;
    Value *cells = t->array;
    switch (commonTag(cells, n)) {
        case LUA_TNUMBER: {
            auto less = [](const Value &x, const Value &y) { return x.payload.n < y.payload.n; };
            CellSorter<decltype(less)>(L, cells, less).sortRange(1, n);
            return true;
        }
        case LUA_TSTRING: {
            auto less = [L](const Value &x, const Value &y) { return vmLessThan(L, &x, &y); };
            CellSorter<decltype(less)>(L, cells, less).sortRange(1, n);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void sortList(lua_State *L, int n) {
    if (!isNil(L->base + 1))
        ListSorter<true>(L).sortRange(1, n);
    else if (!sortCells(L, n))
        ListSorter<false>(L).sortRange(1, n);
}
