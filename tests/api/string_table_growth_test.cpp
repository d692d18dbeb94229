// tests/api/string_table_growth_test.cpp: the string table of a luaL_newstate state grows to a
// big bucket vector and shrinks back after collections, keeping every string in the bucket of
// its hash; big blocks of the standard allocator keep their bytes through growing, shrinking and
// falling back below the size of mapped blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/allocator.h"
#include "engine/playpen.h"
#include "engine/state.h"
#include "runtime/collector.h"
#include "runtime/string.h"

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

// Sizes a block passes through: from malloc into mapped pages, growing, shrinking within the
// mapped pages and below the size of mapped blocks (back into malloc), keeping its bytes.
TEST(StringTableGrowthTest, BigBlocksAreResizedAndFreedByTheStandardAllocator) {
    size_t size = 100000;
    unsigned char *block = static_cast<unsigned char *>(standardAllocate(nullptr, nullptr, 0, size));
    ASSERT_NE(block, nullptr);
    writePattern(block, size);
    for (size_t next : {3 * MB + 5, 9 * MB, 2 * MB + 100, size_t{100000}}) {
        unsigned char *moved = static_cast<unsigned char *>(standardAllocate(nullptr, block, size, next));
        ASSERT_NE(moved, nullptr) << next;
        EXPECT_TRUE(holdsPattern(moved, size < next ? size : next)) << size << " -> " << next;
        block = moved;
        size = next;
        writePattern(block, size);
    }
    EXPECT_EQ(standardAllocate(nullptr, block, size, 0), nullptr);
}

// Every string sits in the bucket of its hash, and the filter of its bucket has its bit.
void expectEveryStringInItsBucket(const StringTable *st) {
    uint32_t strings = 0;
    for (int i = 0; i < st->size; i++) {
        const StringObject *s = bucketHead(st->buckets[i]);
        for (; s != nullptr; s = reinterpret_cast<const StringObject *>(s->header.next)) {
            ASSERT_EQ(stringHashOf(s) & static_cast<uint32_t>(st->size - 1), static_cast<uint32_t>(i));
            ASSERT_NE(st->buckets[i] & stringFilterBit(stringHashOf(s)), 0u) << i;
            strings++;
        }
    }
    EXPECT_EQ(strings, st->count);
}

// 400,000 strings grow the bucket vector to 4 MB; once they are gone, the collections halve it
// back. Every string was found, and the byte count at the end differs from the one at the start
// by the buckets alone.
TEST(StringTableGrowthTest, GrowsBigAndShrinksBack) {
    if (gcStressEnabled()) GTEST_SKIP() << "stress builds collect at every one of the 400,000 strings";
    lua_State *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    for (int i = 0; i < 10; i++) lua_gc(L, LUA_GCCOLLECT, 0);  // scratch buffers at their least
    const int start_bytes = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    const int start_size = L->shared->strings.size;
    const int n = 400000;
    lua_createtable(L, 0, n);  // the strings are its keys, so they join the string table
    for (int i = 1; i <= n; i++) {
        lua_pushstring(L, ("growing string " + std::to_string(i)).c_str());
        lua_pushinteger(L, i);
        lua_rawset(L, -3);
    }
    EXPECT_GE(static_cast<size_t>(L->shared->strings.size) * sizeof(uint64_t), 4 * MB);
    expectEveryStringInItsBucket(&L->shared->strings);
    const uint32_t interned = L->shared->strings.count;
    for (int i = 1; i <= n; i += 997) {
        const std::string text = "growing string " + std::to_string(i);
        stringInternC(L, text.c_str());  // finds the key's string: nothing is added
        lua_pushstring(L, text.c_str());
        lua_rawget(L, -2);
        EXPECT_EQ(lua_tointeger(L, -1), i);
        lua_pop(L, 1);
    }
    EXPECT_EQ(L->shared->strings.count, interned);
    lua_pop(L, 1);
    int size = 0;
    for (int cycles = 0; cycles < 40 && L->shared->strings.size != size; cycles++) {
        size = L->shared->strings.size;
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    EXPECT_LT(static_cast<size_t>(size) * sizeof(uint64_t), 2 * MB);
    expectEveryStringInItsBucket(&L->shared->strings);
    // A quarter full is as small as the table gets, so it may have kept a few more buckets.
    const int bucket_bytes = (size - start_size) * static_cast<int>(sizeof(uint64_t));
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0), start_bytes + bucket_bytes);
    lua_close(L);
}

}  // namespace
