// tests/api/string_test.cpp: interning (identity, embedded zeros, sampled hashes), growth and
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
    EXPECT_EQ(a->reserved, 0);
    EXPECT_EQ(a->header.tag, LUA_TSTRING);
    EXPECT_EQ(a->header.marked & kWhiteBits, currentWhite(g));

    StringObject *empty = stringIntern(L, "", 0);
    EXPECT_EQ(stringHash("", 0), 0u);
    EXPECT_EQ(empty->hash, 0u);
    EXPECT_EQ(empty->len, 0u);
    EXPECT_EQ(stringInternC(L, ""), empty);
}

TEST_F(StringTest, LongStringsHashOnlySampledBytes) {
    // 64 bytes: every third byte from the end is read, so byte 62 (the second last) is not.
    std::string a(64, 'x');
    std::string b = a;
    b[62] = 'y';
    std::string c = a;
    c[63] = 'y';
    EXPECT_EQ(stringHash(a.data(), a.size()), stringHash(b.data(), b.size()));
    EXPECT_NE(stringHash(a.data(), a.size()), stringHash(c.data(), c.size()));
    // Equal hashes still intern as different strings.
    StringObject *sa = stringIntern(L, a.data(), a.size());
    StringObject *sb = stringIntern(L, b.data(), b.size());
    EXPECT_NE(sa, sb);
    EXPECT_EQ(std::string(stringText(sb), sb->len), b);
    // Short strings read every byte.
    EXPECT_NE(stringHash("ab", 2), stringHash("ba", 2));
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
