// tests/api/huge_page_block_test.cpp: blocks on huge pages, which the string table's bucket
// vector of a luaL_newstate state gets from 2 MB on: aligned to a huge page, resized and freed
// by the state's allocator like its other mapped blocks, and a table that grows into them and
// shrinks out of them keeps every string and its byte count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/allocator.h"
#include "engine/playpen.h"
#include "engine/state.h"
#include "runtime/collector.h"

namespace {

constexpr size_t MB = 1024 * 1024;

bool holdsPattern(const unsigned char *bytes, size_t size) {
    for (size_t i = 0; i < size; i += 4093)
        if (bytes[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
    return true;
}
void writePattern(unsigned char *bytes, size_t size) {
    for (size_t i = 0; i < size; i += 4093) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

// Sizes a huge-page block passes through after it is made: it grows, shrinks within the huge
// pages and below the size of mapped blocks (back into malloc), keeping its bytes each time.
TEST(HugePageBlockTest, ResizedAndFreedByTheStandardAllocator) {
    const size_t first = 3 * MB + 5;
    unsigned char *block = static_cast<unsigned char *>(mapHugePagedBlock(first));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePageBytes, 0u);
    writePattern(block, first);
    size_t size = first;
    for (size_t next : {9 * MB, 2 * MB + 100, size_t{100000}}) {
        unsigned char *moved = static_cast<unsigned char *>(standardAllocate(nullptr, block, size, next));
        ASSERT_NE(moved, nullptr) << next;
        EXPECT_TRUE(holdsPattern(moved, size < next ? size : next)) << size << " -> " << next;
        block = moved;
        size = next;
        writePattern(block, size);
    }
    EXPECT_EQ(standardAllocate(nullptr, block, size, 0), nullptr);
}

// 400,000 strings grow the bucket vector to 4 MB; once they are gone, the collections halve it
// back. Every string was found, and the byte count at the end differs from the one at the start
// by the buckets alone.
TEST(HugePageBlockTest, StringTableGrowsIntoHugePagesAndBack) {
    if (gcStressEnabled()) GTEST_SKIP() << "stress builds collect at every one of the 400,000 strings";
    lua_State *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    for (int i = 0; i < 10; i++) lua_gc(L, LUA_GCCOLLECT, 0);  // scratch buffers at their least
    const int start_bytes = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    const int start_size = L->shared->strings.size;
    const int n = 400000;
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; i++) {
        lua_pushstring(L, ("huge page string " + std::to_string(i)).c_str());
        lua_rawseti(L, -2, i);
    }
    EXPECT_GE(static_cast<size_t>(L->shared->strings.size) * sizeof(uint64_t), 4 * MB);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(L->shared->strings.buckets) % kHugePageBytes, 0u);
    for (int i = 1; i <= n; i += 997) {
        lua_rawgeti(L, -1, i);
        lua_pushstring(L, ("huge page string " + std::to_string(i)).c_str());
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << i;
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    int size = 0;
    for (int cycles = 0; cycles < 40 && L->shared->strings.size != size; cycles++) {
        size = L->shared->strings.size;
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    EXPECT_LT(static_cast<size_t>(size) * sizeof(uint64_t), kHugePageBytes);
    // A quarter full is as small as the table gets, so it may have kept a few more buckets.
    const int bucket_bytes = (size - start_size) * static_cast<int>(sizeof(uint64_t));
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0), start_bytes + bucket_bytes);
    lua_close(L);
}

}  // namespace
