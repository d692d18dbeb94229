// tests/api/zeroed_block_test.cpp: memAllocZeroed hands out zero bytes, counted like any block,
// both from a state's own allocator and from the built-in one, where big blocks are fresh pages
// that are freed and regrown as mapped blocks; a big block reused after one of the same size was
// dirtied and freed is zero again.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/playpen.h"
#include "engine/state.h"
#include "runtime/memory.h"
#include "runtime_fixture.h"

namespace {

constexpr size_t MB = 1024 * 1024;

bool allZero(const unsigned char *bytes, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (bytes[i] != 0) return false;
    return true;
}

// Sizes on both sides of the built-in allocator's mapped and fresh-page limits.
constexpr size_t kSizes[] = {1, 4096, 128 * 1024 + 8, 2 * MB - 8, 2 * MB, 5 * MB + 3};

// Allocates, checks and dirties each size twice over, then frees it; the byte count returns.
void expectZeroedBlocks(lua_State *L) {
    const size_t start = L->shared->total_bytes;
    for (size_t n : kSizes) {
        for (int round = 0; round < 2; round++) {
            unsigned char *block = static_cast<unsigned char *>(memAllocZeroed(L, n));
            ASSERT_NE(block, nullptr) << n;
            EXPECT_TRUE(allZero(block, n)) << n << " round " << round;
            EXPECT_EQ(L->shared->total_bytes, start + n) << n;
            std::memset(block, 0xa5, n);
            memFree(L, block, n);
            EXPECT_EQ(L->shared->total_bytes, start) << n;
        }
    }
}

using ZeroedBlockTest = RuntimeTest;

TEST_F(ZeroedBlockTest, BlocksOfAStatesOwnAllocatorAreZero) { expectZeroedBlocks(L); }

TEST(ZeroedBlockStandardTest, BlocksOfTheBuiltInAllocatorAreZero) {
    lua_State *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    expectZeroedBlocks(L);
    lua_close(L);
}

// A big fresh-page block grows and shrinks through the built-in allocator like a mapped block.
TEST(ZeroedBlockStandardTest, BigBlocksResizeAsMappedBlocks) {
    lua_State *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    unsigned char *block = static_cast<unsigned char *>(memAllocZeroed(L, 3 * MB));
    block[3 * MB - 1] = 7;
    block = static_cast<unsigned char *>(memReallocate(L, block, 3 * MB, 6 * MB));
    EXPECT_EQ(block[3 * MB - 1], 7);
    block = static_cast<unsigned char *>(memReallocate(L, block, 6 * MB, 64 * 1024));
    EXPECT_EQ(block[0], 0);
    memFree(L, block, 64 * 1024);
    lua_close(L);
}

}  // namespace
