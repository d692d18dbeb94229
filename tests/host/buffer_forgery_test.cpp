// Regression: buffer sizes forged through the registry (debug.getregistry()[b] = 100000) let
// buffer.set and buffer.tostr reach past the buffer, and a registry entry re-added after
// buffer.free let them use freed memory. Direct tests of the buffer module with real states.
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

// Runs scripts that overwrite a buffer's size entry in the Lua registry, then checks that
// buffer.set, buffer.tostr and buffer.free still refuse what the real buffer does not allow. Each
// test runs kFails first, since it defines the global function fails that the later chunk uses to
// match error texts. The state builder stands apart from the fixture so that one test can create a
// second state, with a registry of its own.
lua_State *newBufferState() {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    registerBuffer(L);
    return L;
}

struct BufferState : ::testing::Test {
    lua_State *L = nullptr;
    void SetUp() override { L = newBufferState(); }
    void TearDown() override { lua_close(L); }

    void run(const char *chunk) {
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    }
};

// fails(f, ..., text): f(...) raises an error containing text.
const char *const kFails = R"lua(
    function fails(text, f, ...)
        local ok, msg = pcall(f, ...)
        assert(not ok, "no error, want " .. text)
        assert(msg:find(text, 1, true), "error '" .. msg .. "', want " .. text)
    end
)lua";

TEST_F(BufferState, ForgedLargerSizeDoesNotReachPastTheBuffer) {
    run(kFails);
    // Index 2 is the tightest case, one past a single-byte buffer. Writing 65 at index 1 works
    // even while the forged size stands, and once the entry is 1 again tostr returns that byte as
    // "A".
    run(R"lua(
        local b = buffer.alloc(1)
        debug.getregistry()[b] = 100000
        fails("index out of range", buffer.set, b, 50000, 7)
        fails("index out of range", buffer.set, b, 2, 7)
        fails("recorded size does not fit the buffer", buffer.tostr, b)
        buffer.set(b, 1, 65)
        debug.getregistry()[b] = 1
        assert(buffer.tostr(b) == "A", "the true size still works")
        buffer.free(b)
    )lua");
}

TEST_F(BufferState, RegistryEntryAfterFreeDoesNotReviveTheBuffer) {
    run(kFails);
    // The entry put back carries the original size, so a check of sizes alone would accept it; the
    // refusal has to come from knowing that the buffer was freed.
    run(R"lua(
        local b = buffer.alloc(16)
        buffer.free(b)
        debug.getregistry()[b] = 16
        fails("live buffer expected", buffer.set, b, 1, 7)
        fails("live buffer expected", buffer.tostr, b)
        fails("live buffer expected", buffer.free, b)
    )lua");
}

TEST_F(BufferState, RegistryEntryKeepsItsDesignedMeaning) {
    run(kFails);
    // The loop stores 65 to 68, "ABCD", so a recorded size of 2 yields "AB". With the entry gone
    // tostr has no length to use, yet set and free still work because neither depends on it. A
    // buffer of size 0 is live but has no valid index.
    run(R"lua(
        local b = buffer.alloc(4)
        assert(debug.getregistry()[b] == 4, "the registry holds the size asked for")
        for i = 1, 4 do buffer.set(b, i, 64 + i) end
        debug.getregistry()[b] = 2
        assert(buffer.tostr(b) == "AB", "a smaller recorded size gives that many bytes")
        debug.getregistry()[b] = nil
        fails("number expected, got nil", buffer.tostr, b)
        buffer.set(b, 4, 1)  -- set checks the true size, not the registry
        buffer.free(b)
        assert(debug.getregistry()[b] == nil, "free removes the entry")
        local z = buffer.alloc(0)
        assert(buffer.tostr(z) == "", "an empty buffer")
        fails("index out of range", buffer.set, z, 1, 1)
        buffer.free(z)
    )lua");
}

TEST_F(BufferState, ValuesThatAreNotBuffersAreRefused) {
    // Static storage starts as zeros, which the final loop relies on to detect a stray write of 7.
    static char foreign[64];
    lua_pushlightuserdata(L, foreign);
    lua_setglobal(L, "foreign");
    run(kFails);
    // Each value gets a plausible size entry first, so the refusal cannot be due to a missing one.
    // The list mixes light and full userdata with values that are not userdata at all.
    run(R"lua(
        local reg = debug.getregistry()
        local full = newproxy()
        local values = {foreign, full, io.stdout, 1, "x", {}}
        for _, v in ipairs(values) do
            reg[v] = 64
            fails("live buffer expected", buffer.set, v, 1, 7)
            fails("live buffer expected", buffer.tostr, v)
            fails("live buffer expected", buffer.free, v)
            reg[v] = nil
        end
    )lua");
    for (char c : foreign) EXPECT_EQ(c, 0) << "foreign memory untouched";
}

TEST_F(BufferState, BufferOfAnotherStateIsNotLiveHere) {
    lua_State *other = newBufferState();
    ASSERT_EQ(luaL_dostring(other, "b = buffer.alloc(8)"), 0);
    lua_getglobal(other, "b");
    // Only the address crosses over; the size entry stays in the other state's registry, so the
    // script below adds one here.
    lua_pushlightuserdata(L, lua_touserdata(other, -1));
    lua_setglobal(L, "b");
    run(kFails);
    run(R"lua(
        debug.getregistry()[b] = 8
        fails("live buffer expected", buffer.set, b, 1, 7)
        fails("live buffer expected", buffer.free, b)
    )lua");
    // Succeeds only if the refused free in L left the buffer alone. The fixture closes just L, so
    // the second state is closed here.
    ASSERT_EQ(luaL_dostring(other, "buffer.free(b)"), 0) << "still live in its own state";
    lua_close(other);
}

}  // namespace
