// tests/api/argument_checks_test.cpp: the auxiliary library's argument checks give the same
// results and messages whether the argument is read inline (a positive index of a present
// argument of the expected type) or through the interface (negative and upvalue indices,
// conversions, absent arguments, wrong types): rounding to integers, numeric strings, numbers
// turned into strings in place, defaults, the argument numbers in the messages, and full
// userdata checked against a registered metatable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/playpen.h"

namespace {

// Applies the check named by upvalue 1 to the value v given three ways: as argument 1 (a
// positive index), as index -1 (the top) and as upvalue 2; returns the three results as text,
// or raises the check's error.
std::string applyCheck(lua_State *L, const char *check, int idx) {
    if (strcmp(check, "integer") == 0) return std::to_string(luaL_checkinteger(L, idx));
    if (strcmp(check, "optinteger") == 0) return std::to_string(luaL_optinteger(L, idx, -99));
    if (strcmp(check, "number") == 0) return std::to_string(luaL_checknumber(L, idx));
    if (strcmp(check, "optnumber") == 0) return std::to_string(luaL_optnumber(L, idx, -9.5));
    if (strcmp(check, "string") == 0) {
        size_t len;
        const char *s = luaL_checklstring(L, idx, &len);
        return std::string(s, len) + "/" + std::to_string(len) + "/" + luaL_typename(L, idx);
    }
    if (strcmp(check, "optstring") == 0) return luaL_optstring(L, idx, "dflt");
    if (strcmp(check, "table") == 0) {
        luaL_checktype(L, idx, LUA_TTABLE);
        return "table";
    }
    luaL_checkany(L, idx);
    return "any";
}

int checkThreeWays(lua_State *L) {
    const char *check = lua_tostring(L, lua_upvalueindex(1));
    std::string by_argument = applyCheck(L, check, 1);
    std::string by_top = lua_gettop(L) > 0 ? applyCheck(L, check, -1) : by_argument;
    std::string by_upvalue = applyCheck(L, check, lua_upvalueindex(2));
    if (by_top != by_argument || by_upvalue != by_argument)
        return luaL_error(L, "disagree: %s %s %s", by_argument.c_str(), by_top.c_str(), by_upvalue.c_str());
    lua_pushlstring(L, by_argument.data(), by_argument.size());
    return 1;
}

class ArgumentChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // Calls check(value) with value also in upvalue 2, from a script function named "f" so
    // that messages name it; returns the result or the error message.
    std::string checkOf(const char *check, const char *value) {
        std::string source = std::string("local v = ") + value + " return v";
        if (luaL_loadstring(L, source.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) return "bad fixture";
        lua_pushstring(L, check);
        lua_insert(L, -2);
        lua_pushcclosure(L, checkThreeWays, 2);
        lua_setglobal(L, "f");
        std::string call = std::string("return f(") + (strcmp(value, "nothing") == 0 ? "" : value) + ")";
        if (luaL_loadstring(L, call.c_str()) != 0) return "bad call";
        int status = lua_pcall(L, 0, 1, 0);
        size_t len;
        const char *text = lua_tolstring(L, -1, &len);
        std::string result(text, len);
        lua_pop(L, 1);
        return status == 0 ? result : "error: " + result;
    }

    lua_State *L = nullptr;
};

TEST_F(ArgumentChecksTest, SameResultsForEveryKindOfIndex) {
    struct Case {
        const char *check;
        const char *value;  // script expression; "nothing" passes no argument (upvalue 2 is nil)
        std::string want;
    };
    const Case cases[] = {
        {"integer", "7", "7"},
        {"integer", "2.5", "2"},  // ties to even
        {"integer", "3.5", "4"},
        {"integer", "-2.5", "-2"},
        {"integer", "2^32 + 5", "5"},  // the low 32 bits
        {"integer", "2^31", "-2147483648"},
        {"integer", "' 0x10 '", "16"},
        {"integer", "'x'", "error: [string \"return f('x')\"]:1: bad argument #1 to 'f' (number expected, got string)"},
        {"integer", "{}", "error: [string \"return f({})\"]:1: bad argument #1 to 'f' (number expected, got table)"},
        {"optinteger", "nothing", "-99"},
        {"optinteger", "nil", "-99"},
        {"optinteger", "0", "0"},
        {"optinteger", "'12'", "12"},
        {"optinteger", "true", "error: [string \"return f(true)\"]:1: bad argument #1 to 'f' (number expected, got boolean)"},
        {"number", "0.25", "0.250000"},
        {"number", "'1e2'", "100.000000"},
        {"number", "nil", "error: [string \"return f(nil)\"]:1: bad argument #1 to 'f' (number expected, got nil)"},
        {"optnumber", "nothing", "-9.500000"},
        {"optnumber", "nil", "-9.500000"},
        {"optnumber", "-0.0", "-0.000000"},
        {"optnumber", "'0'", "0.000000"},
        {"string", "'abc'", "abc/3/string"},
        {"string", "'a\\0b'", std::string("a\0b/3/string", 12)},
        {"string", "12", "12/2/string"},  // a number becomes a string in place
        {"string", "false", "error: [string \"return f(false)\"]:1: bad argument #1 to 'f' (string expected, got boolean)"},
        {"optstring", "nothing", "dflt"},
        {"optstring", "nil", "dflt"},
        {"optstring", "'s'", "s"},
        {"optstring", "1.5", "1.5"},
        {"table", "{}", "table"},
        {"table", "'t'", "error: [string \"return f('t')\"]:1: bad argument #1 to 'f' (table expected, got string)"},
        {"any", "nil", "any"},
        {"any", "false", "any"},
    };
    for (const Case &c : cases) EXPECT_EQ(checkOf(c.check, c.value), c.want) << c.check << " " << c.value;
}

TEST_F(ArgumentChecksTest, AbsentArgumentsAreReported) {
    const char *checks[] = {"integer", "number", "string", "table"};
    for (const char *check : checks) {
        std::string got = checkOf(check, "nothing");
        EXPECT_NE(got.find("bad argument #1 to 'f' ("), std::string::npos) << check << ": " << got;
        EXPECT_NE(got.find("expected, got no value)"), std::string::npos) << check << ": " << got;
    }
    EXPECT_EQ(checkOf("any", "nothing"), "error: [string \"return f()\"]:1: bad argument #1 to 'f' (value expected)");
}

// Checks argument 1 as a "Point" from index 1 and from its negative index, and that the stack
// is as it was; returns the payload's first byte.
int checkPoint(lua_State *L) {
    int top = lua_gettop(L);
    unsigned char *p = static_cast<unsigned char *>(luaL_checkudata(L, 1, "Point"));
    if (lua_gettop(L) != top || luaL_checkudata(L, -top, "Point") != p) return luaL_error(L, "stack changed");
    lua_pushinteger(L, *p);
    return 1;
}

TEST_F(ArgumentChecksTest, UserdataOfTheRegisteredMetatableOnly) {
    luaL_newmetatable(L, "Point");
    luaL_newmetatable(L, "Other");
    lua_pop(L, 2);
    lua_register(L, "point", checkPoint);
    // p: a Point with payload byte 42; o: of the other type; bare: no metatable; light: a light
    // userdata given the Point metatable (light userdata share one metatable).
    auto *payload = static_cast<unsigned char *>(lua_newuserdata(L, 1));
    *payload = 42;
    luaL_getmetatable(L, "Point");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "p");
    lua_newuserdata(L, 1);
    luaL_getmetatable(L, "Other");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "o");
    lua_newuserdata(L, 1);
    lua_setglobal(L, "bare");
    lua_pushlightuserdata(L, payload);
    luaL_getmetatable(L, "Point");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "light");
    struct Case {
        const char *call, *want;
    };
    const Case cases[] = {
        {"point(p)", "42"},
        {"point(p, 1, 2)", "42"},
        {"point(o)", "error: [string \"return point(o)\"]:1: bad argument #1 to 'point' (Point expected, got userdata)"},
        {"point(bare)", "error: [string \"return point(bare)\"]:1: bad argument #1 to 'point' (Point expected, got userdata)"},
        {"point(light)", "error: [string \"return point(light)\"]:1: bad argument #1 to 'point' (Point expected, got userdata)"},
        {"point({})", "error: [string \"return point({})\"]:1: bad argument #1 to 'point' (Point expected, got table)"},
        {"point()", "error: [string \"return point()\"]:1: bad argument #1 to 'point' (Point expected, got no value)"},
    };
    for (const Case &c : cases) {
        std::string source = std::string("return ") + c.call;
        ASSERT_EQ(luaL_loadstring(L, source.c_str()), 0);
        int status = lua_pcall(L, 0, 1, 0);
        std::string got = lua_tostring(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(status == 0 ? got : "error: " + got, c.want) << c.call;
    }
}

}  // namespace
