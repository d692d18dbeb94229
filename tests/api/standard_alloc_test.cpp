// tests/api/standard_alloc_test.cpp: the allocator of luaL_newstate's states, called through
// lua_getallocf as an embedder may: blocks keep their bytes when they grow, shrink or cross
// the size at which they get pages of their own, and a refused request leaves the block alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/playpen.h"

namespace {

class StandardAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        alloc = lua_getallocf(L, &ud);
    }
    void TearDown() override { lua_close(L); }

    // Bytes that tell every position of a block from the others of the same block.
    static void fill(void *block, size_t size, unsigned seed) {
        unsigned char *bytes = static_cast<unsigned char *>(block);
        for (size_t i = 0; i < size; i++) bytes[i] = static_cast<unsigned char>((i * 31 + seed) ^ (i >> 9));
    }
    static bool holds(const void *block, size_t size, unsigned seed) {
        const unsigned char *bytes = static_cast<const unsigned char *>(block);
        for (size_t i = 0; i < size; i++)
            if (bytes[i] != static_cast<unsigned char>((i * 31 + seed) ^ (i >> 9))) return false;
        return true;
    }

    lua_State *L = nullptr;
    lua_Alloc alloc = nullptr;
    void *ud = nullptr;
};

constexpr size_t KB = 1024;

// Blocks resized through small and big sizes: growing past 128 KB, growing and shrinking
// within the same page and by many pages, shrinking below 128 KB; the second one is made big,
// so it starts in malloc's hands and shrinks there before it grows.
TEST_F(StandardAllocTest, ResizedBlockKeepsItsBytes) {
    const std::vector<std::vector<size_t>> cases = {
        {100, 5000, 127 * KB, 128 * KB, 128 * KB + 1, 128 * KB + 100, 300 * KB, 8 * KB * KB + 7, 600 * KB,
         128 * KB - 1, 40, 256 * KB, 1, 3 * KB * KB},
        {300 * KB, 200 * KB, 1024 * KB, 100, 400 * KB},
    };
    for (const std::vector<size_t> &sizes : cases) {
        size_t size = 0;
        void *block = nullptr;
        unsigned seed = 1;
        for (size_t next : sizes) {
            void *moved = alloc(ud, block, size, next);
            ASSERT_NE(moved, nullptr) << "to " << next;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % alignof(std::max_align_t), 0u) << "to " << next;
            EXPECT_TRUE(holds(moved, size < next ? size : next, seed)) << size << " -> " << next;
            block = moved;
            size = next;
            fill(block, size, ++seed);
        }
        EXPECT_EQ(alloc(ud, block, size, 0), nullptr);
    }
}

// Requests beyond any address space fail; the block is still there, whole. Each block grows
// to its size from 100 bytes, so the big ones are mapped pages.
TEST_F(StandardAllocTest, RefusedRequestLeavesTheBlock) {
    const size_t impossible = size_t{1} << 50;
    for (size_t size : {size_t{1000}, 200 * KB, 3 * KB * KB}) {
        void *block = alloc(ud, alloc(ud, nullptr, 0, 100), 100, size);
        ASSERT_NE(block, nullptr);
        fill(block, size, 7);
        EXPECT_EQ(alloc(ud, block, size, impossible), nullptr) << size;
        EXPECT_TRUE(holds(block, size, 7)) << size;
        alloc(ud, block, size, 0);
    }
}

// The interpreter's own big blocks: a table and strings past 128 KB (over 3 MB in all) are
// counted while they live and counted out when they are collected.
TEST_F(StandardAllocTest, ScriptsUseBigBlocks) {
    const char *script =
        "T = {} for i = 1, 100000 do T[i] = i end\n"
        "for i = 1, 100000 do assert(T[i] == i) end\n"
        "S = string.rep('ab', 300000)\n"
        "assert(#S == 600000 and S:sub(-3) == 'bab')\n"
        "U = S:upper() assert(U:sub(1, 4) == 'ABAB' and U:sub(-1) == 'B')\n";
    luaL_openlibs(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    int before = lua_gc(L, LUA_GCCOUNT, 0);
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0), before + 2500);  // KB: over 3 MB of big blocks
    ASSERT_EQ(luaL_dostring(L, "T, S, U = nil"), 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before + 1000);
}

}  // namespace
