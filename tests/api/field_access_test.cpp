// tests/api/field_access_test.cpp: lua_getfield and lua_rawget give what the language's
// indexing and raw access give, for every kind of container: plain tables with the field
// present or absent, tables whose "__index" is a table or a function (or was removed), strings
// and full userdata through their metatables, pseudo-indices, and keys that are not strings.
#include <gtest/gtest.h>

#include <string>

#include "engine/playpen.h"

namespace {

class FieldAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        const char *setup =
            "plain = {x = 1}\n"
            "chained = setmetatable({}, {__index = {x = 2}})\n"
            "computed = setmetatable({own = 0}, {__index = function(t, k) return k .. '!' end})\n"
            "removed = setmetatable({}, {__index = {x = 3}}); getmetatable(removed).__index = nil\n"
            "proxy = newproxy(true); getmetatable(proxy).__index = {x = 4}\n"
            "numbered = {[1] = 'one', [2.5] = 'two and a half', [true] = 'yes'}\n";
        ASSERT_EQ(luaL_dostring(L, setup), 0) << lua_tostring(L, -1);
    }
    void TearDown() override { lua_close(L); }

    // lua_getfield(global name).field as text ("nil" for nil), the stack checked unchanged.
    std::string fieldOf(const char *global, const char *field) {
        int top = lua_gettop(L);
        lua_getglobal(L, global);
        lua_getfield(L, -1, field);
        std::string result = lua_isnil(L, -1) ? "nil" : luaL_checkstring(L, -1);
        lua_pop(L, 2);
        EXPECT_EQ(lua_gettop(L), top);
        return result;
    }

    lua_State *L = nullptr;
};

TEST_F(FieldAccessTest, GetfieldFollowsTheIndexingRules) {
    struct Case {
        const char *global, *field, *want;
    };
    const Case cases[] = {
        {"plain", "x", "1"},           {"plain", "y", "nil"},          {"chained", "x", "2"},
        {"chained", "y", "nil"},       {"computed", "own", "0"},       {"computed", "name", "name!"},
        {"removed", "x", "nil"},       {"proxy", "x", "4"},            {"proxy", "y", "nil"},
    };
    for (const Case &c : cases) EXPECT_EQ(fieldOf(c.global, c.field), c.want) << c.global << "." << c.field;
    // A string value indexes the string library.
    lua_pushliteral(L, "abc");
    lua_getfield(L, -1, "len");
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "len");
    EXPECT_TRUE(lua_rawequal(L, -1, -3));
    lua_pop(L, 4);
    // Pseudo-indices: the globals and the registry.
    lua_getfield(L, LUA_GLOBALSINDEX, "plain");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 2);
    // Indexing a value that cannot be indexed raises the language's error.
    lua_pushcfunction(L, [](lua_State *L1) -> int {
        lua_pushboolean(L1, 1);
        lua_getfield(L1, -1, "x");
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to index a boolean value");
    lua_pop(L, 1);
}

TEST_F(FieldAccessTest, RawgetIgnoresHandlersForEveryKindOfKey) {
    lua_getglobal(L, "chained");
    lua_pushliteral(L, "x");
    lua_rawget(L, -2);
    EXPECT_TRUE(lua_isnil(L, -1));  // the handler's field is not raw
    lua_pop(L, 2);
    lua_getglobal(L, "numbered");
    lua_pushinteger(L, 1);
    lua_rawget(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "one");
    lua_pushnumber(L, 2.5);
    lua_rawget(L, -3);
    EXPECT_STREQ(lua_tostring(L, -1), "two and a half");
    lua_pushboolean(L, 1);
    lua_rawget(L, -4);
    EXPECT_STREQ(lua_tostring(L, -1), "yes");
    lua_pushliteral(L, "1");  // a string key is not the number key
    lua_rawget(L, -5);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 5);
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
