// tests/api/chunk_counts_test.cpp: regression for the chunk reader allocating each vector with
// the count it read before any of its entries arrived, so that a chunk of a few dozen bytes
// could ask for gigabytes. Damaged counts must end with "unexpected end" after allocating no
// more than the input backs up; honest chunks delivered a byte at a time still load.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/playpen.h"

namespace {

// The C library's allocator, refusing any single request above a limit and noting the largest.
struct LimitedAllocator {
    size_t limit = 1 << 20;
    size_t largest = 0;

    static void *allocate(void *ud, void *block, size_t, size_t nsize) {
        LimitedAllocator *a = static_cast<LimitedAllocator *>(ud);
        if (nsize == 0) {
            free(block);
            return nullptr;
        }
        if (nsize > a->largest) a->largest = nsize;
        return nsize > a->limit ? nullptr : realloc(block, nsize);
    }
};

// Hands out its text `step` bytes per call (0: all at once).
struct Feed {
    std::string text;
    size_t step = 0;
    size_t pos = 0;
};

const char *feedRead(lua_State *, void *ud, size_t *size) {
    Feed *f = static_cast<Feed *>(ud);
    size_t left = f->text.size() - f->pos;
    if (left == 0) return nullptr;
    *size = f->step == 0 || f->step > left ? left : f->step;
    const char *piece = f->text.data() + f->pos;
    f->pos += *size;
    return piece;
}

void putInt(std::string &out, uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }

const std::string kHeader("\x1bLua\x51\x00\x01\x04\x04\x04\x08\x00", 12);
// Larger than any vector the reader may allocate for a few bytes, yet small enough that every
// vector of it passes the 32-bit size test: only the missing input can refuse it.
constexpr uint32_t kHugeCount = 0x0FFFFFF0u;
constexpr uint32_t kReturn = 0x0080001E;  // RETURN 0 1

// A main function record cut off right after the count of the given field, which claims
// kHugeCount entries; all earlier fields are valid and empty.
std::string chunkClaimingHugeCount(const std::string &field) {
    std::string c = kHeader;
    if (field == "source") {
        putInt(c, kHugeCount);
        return c + "ab";
    }
    putInt(c, 0);            // source: absent
    putInt(c, 0);            // first line
    putInt(c, 0);            // last line
    c += std::string("\x00\x00\x02\x02", 4);  // upvalues, parameters, vararg flags, stack size
    const char *fields[] = {"code", "constants", "functions", "lines", "locals", "upvalue names"};
    for (const char *f : fields) {
        if (field == f) {
            putInt(c, kHugeCount);
            return c + std::string(3, '\0');
        }
        if (std::strcmp(f, "code") == 0) {
            putInt(c, 1);
            putInt(c, kReturn);
        } else {
            putInt(c, 0);
        }
    }
    ADD_FAILURE() << "no field " << field;
    return c;
}

class ChunkCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(LimitedAllocator::allocate, &alloc);
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        alloc.largest = 0;
    }
    void TearDown() override { lua_close(L); }

    int load(Feed &feed) { return lua_load(L, feedRead, &feed, "=damaged"); }

    LimitedAllocator alloc;
    lua_State *L = nullptr;
};

TEST_F(ChunkCountsTest, HugeCountsEndWithUnexpectedEndBeforeAllocating) {
    const char *fields[] = {"source", "code", "constants", "functions", "lines", "locals", "upvalue names"};
    for (const char *field : fields) {
        for (size_t step : {0, 1, 5}) {
            Feed feed{chunkClaimingHugeCount(field), step};
            alloc.largest = 0;
            EXPECT_EQ(load(feed), LUA_ERRSYNTAX) << field << " step " << step;
            EXPECT_STREQ(lua_tostring(L, -1), "damaged: unexpected end in precompiled chunk")
                << field << " step " << step;
            EXPECT_LT(alloc.largest, 4096u) << field << " step " << step;
            lua_pop(L, 1);
        }
    }
}

// A count whose vector exceeds the 32-bit size limit keeps its own message.
TEST_F(ChunkCountsTest, CountBeyondTheSizeLimitIsTooBig) {
    std::string c = kHeader;
    putInt(c, 0);
    putInt(c, 0);
    putInt(c, 0);
    c += std::string("\x00\x00\x02\x02", 4);
    putInt(c, 0x7FFFFFF0u);  // instructions of 4 bytes: far beyond 4294967293 bytes
    Feed feed{c};
    EXPECT_EQ(load(feed), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "memory allocation error: block too big");
}

int appendPiece(lua_State *, const void *p, size_t size, void *ud) {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
    return 0;
}

// A function with long vectors of every kind, dumped and loaded back in pieces of every size.
TEST_F(ChunkCountsTest, HonestChunkLoadsWhateverThePieceSize) {
    std::string source = "return function(a) local s = 'start7'\n";
    std::string expected = "start7";
    for (int i = 0; i < 150; i++) expected += std::to_string(1 + i);
    for (int i = 0; i < 150; i++) source += "local v" + std::to_string(i) + " = a + " + std::to_string(i) + " s = s .. (function() return v" + std::to_string(i) + " end)()\n";
    source += "return s, ('" + std::string(5000, 'x') + "'):len() end";
    ASSERT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "=big"), 0) << lua_tostring(L, -1);
    lua_call(L, 0, 1);
    std::string dump;
    ASSERT_EQ(lua_dump(L, appendPiece, &dump), 0);
    lua_pop(L, 1);
    for (size_t step : {1, 3, 512, 0}) {
        Feed feed{dump, step};
        ASSERT_EQ(lua_load(L, feedRead, &feed, "=copy"), 0) << lua_tostring(L, -1);
        lua_pushinteger(L, 1);
        ASSERT_EQ(lua_pcall(L, 1, 2, 0), 0) << lua_tostring(L, -1);
        size_t len = 0;
        const char *s = lua_tolstring(L, -2, &len);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s, len), expected) << step;
        EXPECT_EQ(lua_tointeger(L, -1), 5000) << step;
        lua_pop(L, 2);
    }
}

}  // namespace
