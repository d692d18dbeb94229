// tests/api/string_table_test.cpp: the string table's buckets (chain head and filter in one
// word) across sweeps and rehashes, and the sizing of the table from one cycle to the next.
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime_fixture.h"

namespace {

using StringTableTest = RuntimeTest;

void collect(lua_State *L) { lua_gc(L, LUA_GCCOLLECT, 0); }

// Texts whose hashes agree in their low 12 bits: they share one bucket in every table of up to
// 4096 buckets, and with 16 filter classes several of them share a class as well.
std::vector<std::string> textsOfOneBucket(size_t n) {
    std::vector<std::string> texts;
    for (int i = 0; texts.size() < n; i++) {
        std::string t = "bucket mate " + std::to_string(i);
        if ((stringHash(t.data(), t.size()) & 0xfff) == 0x5a5) texts.push_back(t);
    }
    return texts;
}

StringObject *intern(lua_State *L, const std::string &t) { return stringIntern(L, t.data(), t.size()); }

TEST_F(StringTableTest, ALongChainWithFreedStringsFindsEveryLiveOne) {
    const std::vector<std::string> texts = textsOfOneBucket(40);
    ASSERT_LT(g->strings.size, 4096);
    ASSERT_TRUE(lua_checkstack(L, 50));
    std::vector<StringObject *> kept;
    for (size_t i = 0; i < texts.size(); i++) {
        StringObject *s = intern(L, texts[i]);
        if (i % 2 == 0) {
            anchor(&s->header);
            kept.push_back(s);
        }
    }
    // The sweep frees every other string and leaves their classes in the bucket's filter.
    collect(L);
    uint32_t count = g->strings.count;
    for (size_t i = 0; i < texts.size(); i += 2) ASSERT_EQ(intern(L, texts[i]), kept[i / 2]) << texts[i];
    EXPECT_EQ(g->strings.count, count) << "every survivor found, none made again";
    // Lookups of the freed texts walk the chain and narrow the filter; each is made anew once.
    std::vector<StringObject *> remade;
    for (size_t i = 1; i < texts.size(); i += 2) remade.push_back(intern(L, texts[i]));
    EXPECT_EQ(g->strings.count, count + texts.size() / 2);
    for (size_t i = 0; i < texts.size(); i++) {
        StringObject *expected = i % 2 == 0 ? kept[i / 2] : remade[i / 2];
        ASSERT_EQ(intern(L, texts[i]), expected) << texts[i];
    }
    // A rehash into a larger table keeps them findable as the same objects.
    stringTableResize(L, g->strings.size * 8);
    for (size_t i = 0; i < texts.size(); i += 2) ASSERT_EQ(intern(L, texts[i]), kept[i / 2]) << texts[i];
    EXPECT_EQ(g->strings.count, count + texts.size() / 2);
}

// Regression: the table was halved at the end of every sweep that left it less than a quarter
// full, even when the strings made during the cycle had filled it; the next cycle's garbage
// doubled it again, so a program with a steady mix of live and short-lived strings rehashed
// every string twice per cycle.
TEST_F(StringTableTest, ATableThatEachCycleFillsIsNotHalvedAndRegrown) {
    lua_createtable(L, 700, 0);
    for (int i = 1; i <= 700; i++) {
        lua_pushfstring(L, "live %d", i);
        lua_rawseti(L, -2, i);
    }
    collect(L);
    for (int round = 0; round < 4; round++) {
        // The garbage of one cycle, made while the collector waits so that all of it is counted.
        lua_gc(L, LUA_GCSTOP, 0);
        for (int i = 0; i < 3000; i++) {
            lua_pushfstring(L, "round %d garbage %d", round, i);
            lua_pop(L, 1);
        }
        lua_gc(L, LUA_GCRESTART, 0);
        int filled = g->strings.size;
        ASSERT_GT(g->strings.count, static_cast<uint32_t>(filled / 2));
        collect(L);
        EXPECT_EQ(g->strings.size, filled) << "round " << round;
        EXPECT_LT(g->strings.count, static_cast<uint32_t>(filled / 4)) << "round " << round;
    }
}

}  // namespace
