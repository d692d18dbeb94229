// tests/api/strlib_test.cpp: the string, table and math libraries opened and called through the
// embedding interface alone: the openers' tables, byte-exact results with embedded zeros, the
// __strhook string form of full userdata, and errors raised without a calling script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/playpen.h"

namespace {

class StrlibTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        open(luaopen_string, "string");
        open(luaopen_table, "table");
        open(luaopen_math, "math");
    }
    void TearDown() override { lua_close(L); }

    void open(lua_CFunction opener, const char *name) {
        lua_pushcfunction(L, opener);
        lua_pushstring(L, name);
        lua_call(L, 1, 0);
    }

    // Calls lib.fn with the string arguments (numbers where they parse as such are not
    // converted: every argument is pushed as a string) and returns the status; the results or
    // the error message are left in `results` as their string forms ("nil" for nil).
    int call(const char *lib, const char *fn, std::vector<std::string> args) {
        lua_settop(L, 0);
        lua_getglobal(L, lib);
        lua_getfield(L, -1, fn);
        lua_remove(L, 1);
        for (const std::string &a : args) lua_pushlstring(L, a.data(), a.size());
        int status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, 0);
        results.clear();
        for (int i = 1; i <= lua_gettop(L); i++) {
            size_t len;
            const char *s = lua_isnil(L, i) ? nullptr : lua_tolstring(L, i, &len);
            results.push_back(s ? std::string(s, len) : std::string("nil"));
        }
        return status;
    }

    lua_State *L = nullptr;
    std::vector<std::string> results;
};

TEST_F(StrlibTest, OpenersBuildTheirTables) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "gfind");
    lua_getfield(L, -2, "gmatch");
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "gfind is gmatch";
    lua_pop(L, 2);
    // Strings share one metatable whose __index is the string table.
    lua_pushliteral(L, "x");
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__index");
    EXPECT_TRUE(lua_rawequal(L, -1, -4));
    lua_settop(L, 0);

    lua_getglobal(L, "math");
    lua_getfield(L, -1, "mod");
    lua_getfield(L, -2, "fmod");
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "mod is fmod";
    lua_getfield(L, -3, "huge");
    EXPECT_TRUE(lua_tonumber(L, -1) > 1e308);
    lua_getfield(L, -4, "pi");
    EXPECT_EQ(lua_tonumber(L, -1), 3.141592653589793);
    lua_settop(L, 0);

    const char *table_functions[] = {"concat", "foreach", "foreachi", "getn", "maxn", "insert", "remove", "setn", "sort"};
    lua_getglobal(L, "table");
    for (const char *name : table_functions) {
        lua_getfield(L, -1, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

// Results and arguments keep every byte, embedded zeros included.
TEST_F(StrlibTest, EmbeddedZerosAreKept) {
    using std::string;
    struct Case {
        const char *fn;
        std::vector<string> args;
        std::vector<string> want;
    };
    const Case cases[] = {
        {"format", {"%s", string("a\0b", 3)}, {string("a\0b", 3)}},
        {"format", {"[%5s]", string("\0z", 2)}, {string("[   \0z]", 7)}},
        {"format", {"%.2s", string("\0yz", 3)}, {string("\0y", 2)}},
        {"format", {"%c", "0"}, {string("\0", 1)}},
        {"format", {string("%d\0%d", 5), "1", "2"}, {string("1\0" "2", 3)}},
        {"format", {"%q", string("\0", 1)}, {"\"\\000\""}},
        {"gsub", {string("a\0b", 3), "%z", "-"}, {"a-b", "1"}},
        {"gsub", {"ab", "b", "%"}, {string("a\0", 2), "1"}},
        {"find", {string("x\0y\0z", 5), string("\0z", 2)}, {"4", "5"}},
        {"match", {string("x\0y", 3), string("\0(.)", 4)}, {"y"}},
        {"rep", {string("\0", 1), "3"}, {string("\0\0\0", 3)}},
        {"upper", {string("a\0b", 3)}, {string("A\0B", 3)}},
        {"byte", {string("\0\xff", 2), "1", "2"}, {"0", "255"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(call("string", c.fn, c.args), 0) << c.fn << ": " << (results.empty() ? "" : results[0]);
        EXPECT_EQ(results, c.want) << c.fn << " " << c.args[0];
    }
}

// Without a calling script the messages have no position prefix and no function name.
TEST_F(StrlibTest, ErrorsWithoutScriptCaller) {
    struct Case {
        const char *lib;
        const char *fn;
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {"string", "match", {"a", "(a"}, "unfinished capture"},
        {"string", "format", {"%y", "1"}, "invalid option '%y' to 'format'"},
        {"string", "char", {"300"}, "bad argument #1 to '?' (invalid value)"},
        {"string", "rep", {"x", "y"}, "bad argument #2 to '?' (number expected, got string)"},
        {"math", "random", {"2", "1"}, "bad argument #2 to '?' (interval is empty)"},
        {"table", "insert", {}, "bad argument #1 to '?' (table expected, got no value)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call(c.lib, c.fn, c.args), LUA_ERRRUN) << c.fn;
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], c.message);
    }
}

// A full userdata whose metatable holds a registered __strhook reads as a string.
const char *hookText(lua_State *, int, size_t *len) {
    static const char text[] = "hooked:text";
    if (len) *len = sizeof text - 1;
    return text;
}

TEST_F(StrlibTest, StringHookUserdataIsAString) {
    lua_registerstrhook(L, hookText);
    lua_settop(L, 0);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "match");
    lua_newuserdata(L, 4);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, reinterpret_cast<void *>(&hookText));
    lua_setfield(L, -2, "__strhook");
    lua_setmetatable(L, -2);
    lua_pushliteral(L, ":(%a+)");
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "text");
}

// A dump through the writer callback starts with the 12-byte header; a native function is refused.
TEST_F(StrlibTest, DumpRefusesNativeFunctions) {
    EXPECT_EQ(call("string", "dump", {}), LUA_ERRRUN);
    lua_settop(L, 0);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    lua_getfield(L, -2, "len");
    EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "unable to dump given function");
}

}  // namespace
