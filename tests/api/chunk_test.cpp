// tests/api/chunk_test.cpp: the precompiled chunk writer and reader through lua_dump / lua_load,
// and the stripped form written by chunkDump directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/chunk.h"
#include "engine/playpen.h"
#include "runtime/object.h"

namespace {

// Keeps each writer call as its own element, so a test can check where the dump was split as well
// as its bytes.
struct Pieces {
    std::vector<std::string> pieces;
    int fail_after = -1;  // the writer returns 7 from this call on (-1: never)
};

int collect(lua_State *, const void *p, size_t size, void *ud) {
    Pieces *out = static_cast<Pieces *>(ud);
    // The number of stored pieces counts the earlier calls: with fail_after = 2, two pieces are
    // accepted and the third call returns 7. The refused call is stored too, so a further call
    // after the failure would show up as a fourth element.
    if (out->fail_after >= 0 && static_cast<int>(out->pieces.size()) >= out->fail_after) {
        out->pieces.push_back("<refused>");
        return 7;
    }
    out->pieces.emplace_back(static_cast<const char *>(p), size);
    return 0;
}

std::string joined(const Pieces &p) {
    std::string all;
    for (const std::string &s : p.pieces) all += s;
    return all;
}

// gtest builds a new fixture for each test, so every test starts with its own state and an empty
// stack.
class ChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // Compiles source under the chunk name and leaves the function on the stack.
    void compile(const char *source, const char *name) {
        // A failed ASSERT leaves only this helper; the calling test carries on with the error
        // message on the stack instead of a function.
        ASSERT_EQ(luaL_loadbuffer(L, source, strlen(source), name), 0) << lua_tostring(L, -1);
    }

    lua_State *L = nullptr;
};

TEST_F(ChunkTest, DumpWritesHeaderAsOnePieceAndLoadsBack) {
    compile("local a, b = ... return a * b, 'k'", "@prog.lua");
    Pieces out;
    ASSERT_EQ(lua_dump(L, collect, &out), 0);
    ASSERT_FALSE(out.pieces.empty());
    // The length is given explicitly because the header contains zero bytes, at which a string
    // built from the bare literal would end.
    EXPECT_EQ(out.pieces[0], std::string("\x1bLua\x51\x00\x01\x04\x04\x04\x08\x00", 12));
    std::string chunk = joined(out);
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=copy"), 0) << lua_tostring(L, -1);
    lua_pushinteger(L, 6);
    lua_pushinteger(L, 7);
    ASSERT_EQ(lua_pcall(L, 2, 2, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -2), 42);
    EXPECT_STREQ(lua_tostring(L, -1), "k");
}

TEST_F(ChunkTest, WriterFailureStopsTheDump) {
    compile("return 1", "=x");
    Pieces out;
    out.fail_after = 2;
    EXPECT_EQ(lua_dump(L, collect, &out), 7);
    ASSERT_EQ(out.pieces.size(), 3u) << "no piece is handed over after the failure";
    EXPECT_EQ(out.pieces[2], "<refused>");
}

TEST_F(ChunkTest, DumpOfNonScriptValueIsRefused) {
    lua_pushcfunction(L, luaopen_math);
    Pieces out;
    EXPECT_EQ(lua_dump(L, collect, &out), 1);
    EXPECT_TRUE(out.pieces.empty());
    // The number lands above the C function, so the second dump looks at a value that is no
    // function at all.
    lua_pushinteger(L, 3);
    EXPECT_EQ(lua_dump(L, collect, &out), 1);
    EXPECT_TRUE(out.pieces.empty());
}

// Loader messages name the chunk: '@' and '=' are dropped, an ESC-led name is "binary string".
TEST_F(ChunkTest, LoaderMessagesNameTheChunk) {
    compile("return 1", "=x");
    Pieces out;
    ASSERT_EQ(lua_dump(L, collect, &out), 0);
    // Twelve header bytes plus eight of the main function's record: the header is accepted and the
    // input runs out inside the record.
    std::string chunk = joined(out).substr(0, 20);
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"@dir/f.out", "dir/f.out: unexpected end in precompiled chunk"},
        {"=pretty", "pretty: unexpected end in precompiled chunk"},
        {"plain", "plain: unexpected end in precompiled chunk"},
        {"\x1bLua", "binary string: unexpected end in precompiled chunk"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), c.name), LUA_ERRSYNTAX);
        EXPECT_STREQ(lua_tostring(L, -1), c.message);
        lua_pop(L, 1);
    }
}

// The stripped form has no sources and no debug vectors and is still a valid chunk.
TEST_F(ChunkTest, StrippedChunkLoads) {
    compile("local function inner(x) return x + 1 end return inner(...)", "@strip.lua");
    lua_Debug ar;
    // The ">" option pops the function it describes, so a copy is pushed and the original stays
    // for the dumps below.
    lua_pushvalue(L, -1);
    ASSERT_TRUE(lua_getinfo(L, ">S", &ar));
    EXPECT_STREQ(ar.source, "@strip.lua");
    Pieces full, stripped;
    ASSERT_EQ(lua_dump(L, collect, &full), 0);
    // For a function, lua_topointer gives the address of its closure object. The function stays on
    // the stack, which keeps the closure and its prototype from being collected during the dump.
    const Closure *cl = static_cast<const Closure *>(lua_topointer(L, -1));
    ASSERT_EQ(chunkDump(L, cl->script.proto, collect, &stripped, true), 0);
    EXPECT_LT(joined(stripped).size(), joined(full).size());
    std::string chunk = joined(stripped);
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=s"), 0) << lua_tostring(L, -1);
    lua_pushvalue(L, -1);
    ASSERT_TRUE(lua_getinfo(L, ">S", &ar));
    // The name "=s" passed to the load does not stand in for the stripped source.
    EXPECT_STREQ(ar.source, "=?");
    lua_pushinteger(L, 41);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);
}

}  // namespace
