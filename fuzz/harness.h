// fuzz/harness.h: what every fuzz target shares: an allocator that refuses any request taking a
// run's live bytes past a cap (so inputs cannot exhaust the fuzzer's memory), and a count hook
// that ends a run once its budget of hooks or its wall-clock deadline is spent (so endless
// loops in inputs end as errors, not as fuzzer timeouts).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>

#include "engine/playpen.h"

namespace fuzz {

struct Counter {
    size_t cap;       // the most bytes one run may hold
    size_t live = 0;  // bytes currently handed out
};

// The lua_Alloc of every target; ud is a Counter.
inline void *countingAlloc(void *ud, void *block, size_t osize, size_t nsize) {
    Counter *c = static_cast<Counter *>(ud);
    const size_t old = block != nullptr ? osize : 0;
    if (nsize == 0) {
        std::free(block);
        c->live -= old;
        return nullptr;
    }
    if (c->live - old + nsize > c->cap) return nullptr;
    void *p = std::realloc(block, nsize);
    if (p != nullptr) c->live = c->live - old + nsize;
    return p;
}

// The budget of the running input: count hooks left, and the time it must end by.
inline int g_budget = 0;
inline std::chrono::steady_clock::time_point g_deadline = std::chrono::steady_clock::time_point::max();

// Raises "instruction budget spent" once the budget or the deadline is spent; it stays spent,
// so every later count hook of the run raises again.
inline void countHook(lua_State *L, lua_Debug *) {
    if (--g_budget > 0 && std::chrono::steady_clock::now() < g_deadline) return;
    g_budget = 0;
    lua_pushstring(L, "instruction budget spent");
    lua_error(L);
}

}  // namespace fuzz
