// tests/api/string_table_test.cpp: the string table's buckets (chain head and filter in one
// word) across sweeps, rehashes into a larger table and halvings.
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

// Halving joins the chains of bucket i and bucket i + half: every string stays findable as the
// same object, whether its bucket's partner was empty or not, and the filters still admit them.
TEST_F(StringTableTest, HalvingJoinsTheChainsOfBothHalves) {
    ASSERT_TRUE(lua_checkstack(L, 3010));
    std::vector<StringObject *> made;
    for (int i = 0; i < 3000; i++) {
        made.push_back(stringInternC(L, ("halves " + std::to_string(i)).c_str()));
        anchor(&made.back()->header);
    }
    const std::vector<std::string> mates = textsOfOneBucket(12);  // a long chain in both halves
    for (const std::string &t : mates) anchor(&intern(L, t)->header);
    uint32_t count = g->strings.count;
    int size = g->strings.size;
    for (int halvings = 0; halvings < 3; halvings++) {
        size /= 2;
        stringTableResize(L, size);
        ASSERT_EQ(g->strings.size, size);
        for (int i = 0; i < 3000; i++)
            ASSERT_EQ(stringInternC(L, ("halves " + std::to_string(i)).c_str()), made[i]) << i << ", size " << size;
        for (size_t i = 0; i < mates.size(); i++) ASSERT_NE(intern(L, mates[i]), nullptr);
        EXPECT_EQ(g->strings.count, count) << "size " << size;
    }
    // Strings made after the halvings, and a sweep over the joined chains, keep all of them.
    StringObject *later = stringInternC(L, "made after the halvings");
    anchor(&later->header);
    collect(L);
    EXPECT_EQ(stringInternC(L, "made after the halvings"), later);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(stringInternC(L, ("halves " + std::to_string(i)).c_str()), made[i]) << i;
}

}  // namespace
