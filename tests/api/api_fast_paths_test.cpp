// tests/api/api_fast_paths_test.cpp: entry points with a shortcut for their usual case give the
// same results as the general path: integer access inside and outside the array part, numbers
// read in place or converted, order of numbers, strings and mixed values, and the optional
// number arguments of the auxiliary library (zero, absent, nil, numeric text, wrong types).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/playpen.h"

namespace {

class ApiFastPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // Runs source (chunk name "=t") and returns "" on success or the error message.
    std::string run(const char *source) {
        int status = luaL_loadbuffer(L, source, strlen(source), "=t");
        if (status == 0) status = lua_pcall(L, 0, 0, 0);
        if (status == 0) return "";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }

    lua_State *L = nullptr;
};

TEST_F(ApiFastPathTest, IntegerKeysInsideAndOutsideTheArrayPart) {
    lua_createtable(L, 4, 0);  // array part of four slots
    for (int k : {1, 2, 3, 4, 5, 0, -1, 100}) {
        lua_pushinteger(L, k * 10);
        lua_rawseti(L, 1, k);
    }
    for (int k : {1, 2, 3, 4, 5, 0, -1, 100}) {
        lua_rawgeti(L, 1, k);
        EXPECT_EQ(lua_tointeger(L, -1), k * 10) << k;
        lua_pop(L, 1);
        lua_pushinteger(L, k);  // the same key through the generic path
        lua_rawget(L, 1);
        EXPECT_EQ(lua_tointeger(L, -1), k * 10) << k;
        lua_pop(L, 1);
    }
    lua_rawgeti(L, 1, 6);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pushnil(L);
    lua_rawseti(L, 1, 2);  // clearing a slot of the array part
    lua_rawgeti(L, 1, 2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, 0);  // a pseudo-index as the table
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(ApiFastPathTest, NumbersReadInPlaceOrConverted) {
    struct Case {
        const char *text;  // pushed as a string, or nullptr for the number
        double number;
        int is_number;
        double as_number;
        lua_Integer as_integer;
    };
    const Case cases[] = {
        {nullptr, 2.5, 1, 2.5, 2},       {nullptr, 3.5, 1, 3.5, 4},   {nullptr, -7, 1, -7, -7},
        {"12", 0, 1, 12, 12},            {" 0x10 ", 0, 1, 16, 16},    {"1e2", 0, 1, 100, 100},
        {"x", 0, 0, 0, 0},               {"", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        if (c.text != nullptr) lua_pushstring(L, c.text);
        else lua_pushnumber(L, c.number);
        EXPECT_EQ(lua_isnumber(L, -1), c.is_number) << (c.text ? c.text : "number");
        EXPECT_EQ(lua_tonumber(L, -1), c.as_number) << (c.text ? c.text : "number");
        EXPECT_EQ(lua_tointeger(L, -1), c.as_integer) << (c.text ? c.text : "number");
        EXPECT_EQ(lua_type(L, -1), c.text != nullptr ? LUA_TSTRING : LUA_TNUMBER);  // not converted in place
        lua_pop(L, 1);
    }
    lua_pushboolean(L, 1);
    EXPECT_EQ(lua_isnumber(L, -1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    EXPECT_EQ(lua_tonumber(L, 5), 0);  // an index without a value
    EXPECT_EQ(lua_tointeger(L, 5), 0);
}

TEST_F(ApiFastPathTest, OrderOfNumbersStringsAndMixedValues) {
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    lua_pushnumber(L, NAN);
    lua_pushstring(L, "a");
    lua_pushstring(L, "b");
    EXPECT_EQ(lua_lessthan(L, 1, 2), 1);
    EXPECT_EQ(lua_lessthan(L, 2, 1), 0);
    EXPECT_EQ(lua_lessthan(L, 1, 1), 0);
    EXPECT_EQ(lua_lessthan(L, 1, 3), 0);  // NaN is unordered
    EXPECT_EQ(lua_lessthan(L, 3, 1), 0);
    EXPECT_EQ(lua_lessthan(L, -2, -1), 1);
    EXPECT_EQ(lua_lessthan(L, -1, -2), 0);
    EXPECT_EQ(lua_lessthan(L, 1, 9), 0);  // an index without a value
    EXPECT_EQ(run("local ok, e = pcall(function() return 1 < 'a' end) error(e, 0)"),
              "t:1: attempt to compare number with string");
    lua_pushcfunction(L, [](lua_State *L1) -> int {
        lua_pushnumber(L1, 1);
        lua_pushstring(L1, "a");
        lua_pushboolean(L1, lua_lessthan(L1, -2, -1));
        return 1;
    });
    ASSERT_NE(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to compare number with string");
}

int optionalArguments(lua_State *L) {
    lua_pushinteger(L, luaL_optinteger(L, 1, 77));
    lua_pushnumber(L, luaL_optnumber(L, 2, 7.5));
    return 2;
}

TEST_F(ApiFastPathTest, OptionalNumberArguments) {
    lua_register(L, "opt", optionalArguments);
    struct Case {
        const char *call;
        const char *want;  // the two results, or the error message
    };
    const Case cases[] = {
        {"opt()", "77 7.5"},
        {"opt(nil, nil)", "77 7.5"},
        {"opt(0, 0)", "0 0"},
        {"opt(-0.0, 0.25)", "0 0.25"},
        {"opt(0.4, -3)", "0 -3"},
        {"opt(2.5, 1e300)", "2 1e+300"},
        {"opt('0', '0')", "0 0"},
        {"opt(' 12 ', '0x10')", "12 16"},
        {"opt(5, 0/0)", "5 nan"},
        {"opt('x')", "t:1: bad argument #1 to 'opt' (number expected, got string)"},
        {"opt(1, {})", "t:1: bad argument #2 to 'opt' (number expected, got table)"},
        {"opt(true)", "t:1: bad argument #1 to 'opt' (number expected, got boolean)"},
    };
    for (const Case &c : cases) {
        std::string source = std::string("local function show(x) return x ~= x and 'nan' or tostring(x) end ") +
                             "local a, b = " + c.call + " error(show(a) .. ' ' .. show(b), 0)";
        EXPECT_EQ(run(source.c_str()), c.want) << c.call;
    }
}

}  // namespace
