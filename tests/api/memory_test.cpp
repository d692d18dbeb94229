// tests/api/memory_test.cpp: the counted memory layer: vector growth and its limits, the size
// overflow test, allocation failures that leave the byte count alone, the ByteBuffer, and where
// new objects are linked.
#include <string>
#include <vector>

#include "runtime/function.h"
#include "runtime/memory.h"
#include "runtime/table.h"
#include "runtime_fixture.h"

namespace {

using MemoryTest = RuntimeTest;

TEST_F(MemoryTest, VectorGrowthAndLimit) {
    int *v = nullptr;
    int size = 0;
    std::vector<int> sizes;
    std::string message = "(no error)";
    int status = protect(
        [&](lua_State *L1) {
            for (;;) {
                v = memGrowVector<int>(L1, v, &size, 100, "too many things");
                sizes.push_back(size);
            }
        },
        &message);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(message, "too many things");
    EXPECT_EQ(sizes, (std::vector<int>{4, 8, 16, 32, 64, 100}));  // 64 >= 100 / 2: jump to the limit
    EXPECT_EQ(size, 100);  // the failed attempt left the size alone
    memFreeVector(L, v, static_cast<size_t>(size));

    // A limit below 8: from 0 the first step already reaches limit / 2.
    int *w = nullptr;
    int wsize = 0;
    w = memGrowVector<int>(L, w, &wsize, 3, "x");
    EXPECT_EQ(wsize, 3);
    memFreeVector(L, w, static_cast<size_t>(wsize));
}

TEST_F(MemoryTest, SizeOverflowTest) {
    EXPECT_TRUE(memCountFits(1073741822u, 4));
    EXPECT_FALSE(memCountFits(1073741823u, 4));
    std::string message;
    EXPECT_EQ(protect([&](lua_State *L1) { memNewVector<uint32_t>(L1, 1073741823u); }, &message), LUA_ERRRUN);
    EXPECT_EQ(message, "memory allocation error: block too big");
    // One element fewer passes the test and is asked of the allocator (which refuses it here).
    int refused = alloc.refused;
    EXPECT_EQ(protect([&](lua_State *L1) { memNewVector<uint32_t>(L1, 1073741822u); }, &message), LUA_ERRMEM);
    EXPECT_EQ(message, "not enough memory");
    EXPECT_EQ(alloc.refused, refused + 1);
}

TEST_F(MemoryTest, FailingAllocatorLeavesTheCountUnchanged) {
    void *block = memAlloc(L, 64);
    size_t before = 0;
    std::string message;
    int status = protect(
        [&](lua_State *L1) {
            before = g->total_bytes;
            alloc.fail = true;
            block = memReallocate(L1, block, 64, 128);
        },
        &message);
    alloc.fail = false;
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(message, "not enough memory");
    EXPECT_EQ(g->total_bytes, before);
    // The old block is intact and still owned; growing and freeing it balance the count.
    size_t base = g->total_bytes;
    block = memReallocate(L, block, 64, 128);
    EXPECT_EQ(g->total_bytes, base + 64);
    memFree(L, block, 128);
    EXPECT_EQ(g->total_bytes, base - 64);
}

TEST_F(MemoryTest, ByteBuffer) {
    ByteBuffer b;
    bufferInit(&b);
    size_t base = g->total_bytes;
    char *p = bufferOpenSpace(L, &b, 5);
    EXPECT_EQ(b.capacity, 32u);  // small requests get the minimum size
    EXPECT_EQ(g->total_bytes, base + 32);
    memcpy(p, "hello", 5);
    b.length = 5;
    EXPECT_EQ(bufferOpenSpace(L, &b, 20), p);  // enough room: unchanged
    p = bufferOpenSpace(L, &b, 100);
    EXPECT_EQ(b.capacity, 100u);
    EXPECT_EQ(std::string(p, 5), "hello");
    bufferResize(L, &b, 3);
    EXPECT_EQ(b.length, 3u);
    bufferFree(L, &b);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(g->total_bytes, base);
}

TEST_F(MemoryTest, NewObjectsGoToTheHeadOfAllObjects) {
    TableObject *t = tableNew(L, 0, 0);
    anchor(&t->header);
    EXPECT_EQ(g->all_objects, &t->header);
    EXPECT_EQ(t->header.marked, currentWhite(g));
    EXPECT_EQ(t->header.tag, LUA_TTABLE);
    Prototype *p = protoNew(L);
    setProto(L->top++, p);
    EXPECT_EQ(g->all_objects, &p->header);
    EXPECT_EQ(p->header.next, &t->header);
}

}  // namespace
