// tests/api/string_test.cpp: interning (identity, embedded zeros, the hash), growth and
// rehashing of the string table, revival of dead strings and the creation of userdata.
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime_fixture.h"

namespace {

using StringTest = RuntimeTest;

TEST_F(StringTest, InterningGivesOneObjectPerByteSequence) {
    StringObject *a = stringIntern(L, "a\0b", 3);
    StringObject *c = stringIntern(L, "a\0c", 3);
    StringObject *shorter = stringIntern(L, "a", 1);
    EXPECT_NE(a, c);
    EXPECT_NE(a, shorter);
    EXPECT_EQ(stringIntern(L, "a\0b", 3), a);
    EXPECT_EQ(stringInternC(L, "a"), shorter);
    EXPECT_EQ(a->len, 3u);
    EXPECT_EQ(std::string(stringText(a), 4), std::string("a\0b\0", 4));  // NUL-terminated
    EXPECT_EQ(reservedWordOf(a), 0);
    EXPECT_EQ(a->header.tag, LUA_TSTRING);
    EXPECT_EQ(a->header.marked & kWhiteBits, currentWhite(g));

    StringObject *empty = stringIntern(L, "", 0);
    EXPECT_EQ(stringHash("", 0), 0u);
    EXPECT_EQ(stringHashOf(empty), 0u);
    EXPECT_EQ(empty->len, 0u);
    EXPECT_EQ(stringInternC(L, ""), empty);
}

// Short strings keep the classic hash: h = len, then h ^= (h << 5) + (h >> 2) + byte for each
// byte from the last to the first. Tables with such keys keep their traversal order.
uint32_t classicHash(const std::string &s) {
    uint32_t h = static_cast<uint32_t>(s.size());
    for (size_t i = s.size(); i > 0; i--) h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(s[i - 1]);
    return h;
}

TEST_F(StringTest, StringsUpTo31BytesKeepTheClassicHash) {
    for (const std::string &s : {std::string("a"), std::string("ab"), std::string("key_17"),
                                 std::string(31, 'z'), std::string("a\0b", 3)})
        EXPECT_EQ(stringHash(s.data(), s.size()), classicHash(s)) << s.size() << " bytes";
    EXPECT_NE(stringHash("ab", 2), stringHash("ba", 2));
}

// Regression: strings of 32 bytes or more used to hash only every (len/32+1)-th byte, so keys
// that differ only between the sampled bytes all fell into one chain and interning them was
// quadratic (path-like keys, long strings with a counter appended).
TEST_F(StringTest, LongStringsHashEveryByte) {
    std::string base(64, 'x');
    for (size_t i = 0; i < base.size(); i++) {
        std::string changed = base;
        changed[i] = 'y';
        EXPECT_NE(stringHash(changed.data(), changed.size()), stringHash(base.data(), base.size())) << "byte " << i;
    }
    const std::string families[] = {"/home/player/games/my-great-game/assets/sprites/enemy_", std::string(1000, 'x')};
    for (const std::string &prefix : families) {
        const int n = 4096;
        std::vector<bool> used(n, false);
        int buckets_used = 0;
        for (int i = 0; i < n; i++) {
            std::string key = prefix + std::to_string(i) + ".bmp";
            uint32_t b = stringHash(key.data(), key.size()) & (n - 1);
            if (!used[b]) buckets_used++;
            used[b] = true;
        }
        // Random placement of n keys into n buckets fills about 63% of them.
        EXPECT_GT(buckets_used, n / 2) << prefix.size() << "-byte prefix";
    }
    // Equal lengths and different bytes intern as different strings.
    std::string other = base;
    other[62] = 'y';
    StringObject *sa = stringIntern(L, base.data(), base.size());
    StringObject *sb = stringIntern(L, other.data(), other.size());
    EXPECT_NE(sa, sb);
    EXPECT_EQ(std::string(stringText(sb), sb->len), other);
    EXPECT_EQ(stringIntern(L, other.data(), other.size()), sb);
}

TEST_F(StringTest, TableDoublesWhenCountPassesSize) {
    int size = g->strings.size;
    ASSERT_GE(size, 32);
    ASSERT_LE(g->strings.count, static_cast<uint32_t>(size));
    std::vector<StringObject *> made;
    int n = 0;
    while (g->strings.count < static_cast<uint32_t>(size)) {
        made.push_back(stringInternC(L, ("fill" + std::to_string(n++)).c_str()));
        ASSERT_EQ(g->strings.size, size);
    }
    made.push_back(stringInternC(L, ("fill" + std::to_string(n++)).c_str()));  // count = size + 1
    EXPECT_EQ(g->strings.size, size * 2);
    // Every string is still found after the rehash, as the same object.
    for (int i = 0; i < n; i++) ASSERT_EQ(stringInternC(L, ("fill" + std::to_string(i)).c_str()), made[i]);
}

TEST_F(StringTest, ResizeKeepsStringsAndWaitsForTheStringSweep) {
    StringObject *s = stringInternC(L, "kept");
    uint32_t count = g->strings.count;
    int size = g->strings.size;
    g->gc_phase = kPhaseSweepString;
    stringTableResize(L, size * 4);
    EXPECT_EQ(g->strings.size, size);  // the sweep walks buckets by index: no resize under it
    g->gc_phase = kPhasePause;
    stringTableResize(L, size * 4);
    EXPECT_EQ(g->strings.size, size * 4);
    EXPECT_EQ(g->strings.count, count);
    EXPECT_EQ(stringInternC(L, "kept"), s);
    stringTableResize(L, size);
    EXPECT_EQ(stringInternC(L, "kept"), s);
}

TEST_F(StringTest, DeadStringIsRevivedNotCopied) {
    StringObject *s = stringInternC(L, "about to die");
    uint32_t count = g->strings.count;
    // What the collector's flip does to an unmarked string: it carries the other white.
    s->header.marked = static_cast<uint8_t>((s->header.marked & ~kWhiteBits) | (currentWhite(g) ^ kWhiteBits));
    ASSERT_TRUE(isDead(g, &s->header));
    EXPECT_EQ(stringInternC(L, "about to die"), s);
    EXPECT_FALSE(isDead(g, &s->header));
    EXPECT_EQ(g->strings.count, count);
}

// The string sweep rebuilds each bucket's filter from the strings that survive: a survivor that
// lost its filter bit would be interned a second time.
TEST_F(StringTest, SurvivorsOfASweepAreFoundAgain) {
    std::vector<StringObject *> kept;
    lua_createtable(L, 1000, 0);  // keeps every third string reachable
    for (int i = 0; i < 3000; i++) {
        std::string text = "sweep" + std::to_string(i);
        lua_pushstring(L, text.c_str());  // may run a collector step
        setString(L->top - 1, stringInterned(L, asString(L->top - 1)));  // as a key would be
        if (i % 3 == 0) {
            kept.push_back(asString(L->top - 1));
            lua_rawseti(L, -2, i / 3 + 1);
        } else {
            lua_pop(L, 1);
        }
    }
    gcFullCollection(L);
    uint32_t count = g->strings.count;
    for (int i = 0; i < 3000; i += 3) ASSERT_EQ(stringInternC(L, ("sweep" + std::to_string(i)).c_str()), kept[i / 3]) << i;
    EXPECT_EQ(g->strings.count, count);
    stringInternC(L, "sweep1");  // freed by the collection: made anew
    EXPECT_EQ(g->strings.count, count + 1);
}

TEST_F(StringTest, FailedAllocationLeavesTheTableUnchanged) {
    size_t before = 0;
    uint32_t count = 0;
    int status = protect([&](lua_State *L1) {
        before = g->total_bytes;
        count = g->strings.count;
        alloc.fail = true;
        stringInternC(L1, "never made");
    });
    alloc.fail = false;
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(g->total_bytes, before);
    EXPECT_EQ(g->strings.count, count);
    StringObject *s = stringInternC(L, "never made");
    EXPECT_EQ(g->strings.count, count + 1);
    EXPECT_EQ(std::string(stringText(s)), "never made");
}

TEST_F(StringTest, UserdataIsLinkedAfterTheMainThread) {
    TableObject *env = tableNew(L, 0, 0);
    anchor(&env->header);
    UserdataObject *u = userdataNew(L, 0, env);
    anchor(&u->header);
    EXPECT_EQ(userdataPayload(u), static_cast<void *>(u + 1));
    EXPECT_EQ(u->len, 0u);
    EXPECT_EQ(u->env, env);
    EXPECT_EQ(u->metatable, nullptr);
    EXPECT_EQ(u->header.tag, LUA_TUSERDATA);
    EXPECT_EQ(g->main_thread->header.next, &u->header);
    UserdataObject *v = userdataNew(L, 24, env);
    anchor(&v->header);
    EXPECT_EQ(g->main_thread->header.next, &v->header);  // newest first
    EXPECT_EQ(v->header.next, &u->header);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(userdataPayload(v)) % 8, 0u);
    EXPECT_EQ(g->all_objects, &env->header);  // userdata never go to the head
}

TEST_F(StringTest, UserdataSizeLimit) {
    TableObject *env = tableNew(L, 0, 0);
    anchor(&env->header);
    std::string message;
    EXPECT_EQ(protect([&](lua_State *L1) { userdataNew(L1, 4294967270u, env); }, &message), LUA_ERRRUN);
    EXPECT_EQ(message, "memory allocation error: block too big");
    // The largest size passes the check and reaches the allocator, which refuses it.
    int refused = alloc.refused;
    EXPECT_EQ(protect([&](lua_State *L1) { userdataNew(L1, 4294967269u, env); }, &message), LUA_ERRMEM);
    EXPECT_EQ(message, "not enough memory");
    EXPECT_EQ(alloc.refused, refused + 1);
}

}  // namespace
