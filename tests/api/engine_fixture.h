// tests/api/engine_fixture.h: a state over a counting allocator that can refuse its Nth request,
// for the tests of state creation, the stack, calls, coroutines and memory failures. Every test
// ends by closing the state and checking that every byte went back to the allocator.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/playpen.h"
#include "engine/state.h"

namespace engine_test {

// Counts blocks and bytes; refuses the request with number fail_at (counting only requests that
// allocate or grow, from 1) and, with fail_after, every request after it as well.
struct CountingAllocator {
    size_t live_bytes = 0;
    long requests = 0;  // calls with nsize > 0
    long blocks = 0;    // blocks currently held
    long refused = 0;
    long fail_at = 0;   // 0: never refuse
    bool fail_after = false;
    long frees = 0;
    size_t last_free_size = 0;

    static void *allocate(void *ud, void *block, size_t osize, size_t nsize) {
        CountingAllocator *a = static_cast<CountingAllocator *>(ud);
        if (nsize == 0) {
            if (block != nullptr) {
                free(block);
                a->live_bytes -= osize;
                a->blocks--;
                a->frees++;
                a->last_free_size = osize;
            }
            return nullptr;
        }
        a->requests++;
        if (a->fail_at != 0 && (a->requests == a->fail_at || (a->fail_after && a->requests > a->fail_at))) {
            a->refused++;
            return nullptr;
        }
        void *p = realloc(block, nsize);
        if (p == nullptr) return nullptr;
        if (block == nullptr) {
            a->blocks++;
            a->live_bytes += nsize;
        } else {
            a->live_bytes = a->live_bytes - osize + nsize;
        }
        return p;
    }
    // Refuses the nth request from now on (1 = the next one).
    void refuseNth(long n, bool and_after = false) {
        fail_at = requests + n;
        fail_after = and_after;
    }
    void allowAll() { fail_at = 0; }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(CountingAllocator::allocate, &alloc);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        if (L != nullptr) closeState();
    }
    void closeState() {
        alloc.allowAll();
        lua_close(L);
        L = nullptr;
        EXPECT_EQ(alloc.live_bytes, 0u) << "bytes not returned at close";
        EXPECT_EQ(alloc.blocks, 0) << "blocks not returned at close";
    }

    // The string form of the value at idx, or a marker for values without one.
    std::string text(int idx) {
        size_t len = 0;
        const char *s = lua_tolstring(L, idx, &len);
        return s != nullptr ? std::string(s, len) : std::string("(no string)");
    }

    CountingAllocator alloc;
    lua_State *L = nullptr;
};

}  // namespace engine_test
