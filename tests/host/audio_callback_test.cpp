// Direct tests of the audio callback and the buffer module with a real interpreter state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

// Drives audio_callback and the buffer functions from scripts in a Lua state that is new for each
// test. A test first uses run to install audio.callback, then C++ calls audio_callback on a byte
// stream; the copying and error tests fill that stream with '.' beforehand, so untouched bytes
// show. Calls expected to succeed are made directly, while those expected to raise go through
// lua_cpcall and protectedCallback, because an error outside a protected call would end the
// process. SetUp has to create the audio table before a chunk can assign a field in it.
struct HostState : ::testing::Test {
    lua_State *L = nullptr;
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        registerBuffer(L);
        lua_newtable(L);
        lua_setglobal(L, "audio");
    }
    void TearDown() override { lua_close(L); }

    // A failed assertion returns from run alone, so the calling test carries on after a chunk that
    // did not load or run.
    void run(const char *chunk) {
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    }
};

// Runs audio_callback under protection so that a raised error can be inspected.
struct CallbackArgs {
    Uint8 *stream;
    int len;
};

// lua_cpcall passes its pointer as a light userdata at index 1. When audio_callback raises,
// control leaves from inside that call and the return is not reached.
int protectedCallback(lua_State *L) {
    auto *args = static_cast<CallbackArgs *>(lua_touserdata(L, 1));
    audio_callback(L, args->stream, args->len);
    return 0;
}

TEST_F(HostState, CallbackCopiesWhatTheScriptReturns) {
    struct Case {
        const char *callback;
        std::string expected;  // the stream afterwards ('.' marks bytes left as they were)
    };
    const Case cases[] = {
        {"return function(n) return string.rep('x', n) end", "xxxxxxxx"},
        {"return function(n) return 'ab' end", "ab......"},
        {"return function(n) return nil end", "........"},
        {"return function(n) return 5 end", "5......."},
        {"return function(n) return '' end", "........"},
        // Results without a text form copy nothing; a callable table is called like a function.
        {"return function(n) return {} end", "........"},
        {"return function(n) return true end", "........"},
        {"return function(n) return print end", "........"},
        {"return setmetatable({}, {__call = function(self, n) return 'cd' end})", "cd......"},
    };
    for (const Case &c : cases) {
        // Each case is itself a return statement, so wrapping it in a function called at once
        // turns it into a value to assign; this serves plain functions and the callable table
        // alike.
        std::string chunk = std::string("audio.callback = (function() ") + c.callback + " end)()";
        run(chunk.c_str());
        std::vector<Uint8> stream(8, '.');
        // Taken after the chunk has run, so a difference can come only from audio_callback.
        int top = lua_gettop(L);
        audio_callback(L, stream.data(), 8);
        EXPECT_EQ(std::string(stream.begin(), stream.end()), c.expected) << c.callback;
        EXPECT_EQ(lua_gettop(L), top) << "stack balanced for " << c.callback;
    }
}

TEST_F(HostState, CallbackReceivesTheLengthWanted) {
    run("audio.callback = function(n) got = n return '' end");
    Uint8 stream[2048];
    audio_callback(L, stream, 2048);
    lua_getglobal(L, "got");
    EXPECT_EQ(lua_tointeger(L, -1), 2048);
}

TEST_F(HostState, TooLongResultIsRaisedAsTheErrorValue) {
    // With a length of 4 the script returns five bytes, the smallest result that is too long.
    run("audio.callback = function(n) return string.rep('z', n + 1) end");
    std::vector<Uint8> stream(4, '.');
    CallbackArgs args{stream.data(), 4};
    ASSERT_EQ(lua_cpcall(L, protectedCallback, &args), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "zzzzz");
    EXPECT_EQ(std::string(stream.begin(), stream.end()), "....") << "nothing copied";
}

TEST_F(HostState, CallbackFailuresAreRaisedWithClearMessages) {
    struct Case {
        const char *setup;
        const char *message;
    };
    // Level 0 in the error call keeps Lua from prefixing the source position, so the message can
    // be compared exactly.
    const Case cases[] = {
        {"audio.callback = nil", "audio.callback is not a function (a nil value)"},
        {"audio.callback = {}", "audio.callback is not a function (a table value)"},
        {"audio.callback = function() error('broken', 0) end", "broken"},
        {"audio.callback = function() coroutine.yield() end", "attempt to yield across metamethod/C-call boundary"},
    };
    for (const Case &c : cases) {
        run(c.setup);
        std::vector<Uint8> stream(4, '.');
        CallbackArgs args{stream.data(), 4};
        ASSERT_EQ(lua_cpcall(L, protectedCallback, &args), LUA_ERRRUN) << c.setup;
        EXPECT_STREQ(lua_tostring(L, -1), c.message) << c.setup;
        // Drops the error message that lua_cpcall left, so the next case starts from the same
        // stack height.
        lua_pop(L, 1);
        EXPECT_EQ(std::string(stream.begin(), stream.end()), "....") << c.setup;
    }
}

TEST_F(HostState, BufferSetClampsAndChecks) {
    // Indices start at 1, and the fourth argument selects the signed range: 200 stays 200 unsigned
    // but becomes 127 signed, while -5 becomes 0 unsigned and is stored as 0xFB signed. The huge
    // allocation may succeed or fail depending on the machine; on success msg2 holds the buffer,
    // not a message, and is freed.
    run(R"(
        local b = buffer.alloc(4)
        buffer.set(b, 1, 200)
        buffer.set(b, 2, 200, true)
        buffer.set(b, 3, -5)
        buffer.set(b, 4, -5, true)
        local s = buffer.tostr(b)
        assert(#s == 4)
        assert(s:byte(1) == 200 and s:byte(2) == 0x7F and s:byte(3) == 0 and s:byte(4) == 0xFB, "clamped bytes")
        assert(not pcall(buffer.set, b, 5, 1), "index past the end")
        assert(not pcall(buffer.set, b, 0, 1), "index before the start")
        buffer.free(b)
        local ok, msg = pcall(buffer.tostr, b)
        assert(not ok and msg:find("number expected, got nil", 1, true), msg)
        assert(not pcall(buffer.set, b, 1, 1), "set after free")
        assert(not pcall(buffer.free, b), "double free")
        assert(not pcall(buffer.set, newproxy(), 1, 1), "not a buffer")
        local c = buffer.alloc("3")
        assert(#buffer.tostr(c) == 3, "size given as a numeric string")
        buffer.free(c)
        local ok2, msg2 = pcall(buffer.alloc, 2^31 - 1)
        assert(ok2 or msg2:find("not enough memory", 1, true), msg2)
        if ok2 then buffer.free(msg2) end
    )");
}

}  // namespace
