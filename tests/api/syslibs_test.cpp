// tests/api/syslibs_test.cpp: what the debug library reports about hooks installed by native
// code, and the debug library's hooks seen from the embedding interface.
#include <gtest/gtest.h>

#include <string>

#include "engine/playpen.h"

namespace {

int g_line_events = 0;

void countLines(lua_State *, lua_Debug *ar) {
    if (ar->event == LUA_HOOKLINE) g_line_events++;
}

struct LibState {
    lua_State *L = luaL_newstate();
    LibState() { luaL_openlibs(L); }
    ~LibState() { lua_close(L); }
    // Runs code with the given number of results left on the stack; fails the test on error.
    void run(const char *code, int nresults) {
        ASSERT_EQ(luaL_loadstring(L, code), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, nresults, 0), 0) << lua_tostring(L, -1);
    }
};

TEST(DebugLibrary, GethookReportsAnExternalHook) {
    LibState s;
    g_line_events = 0;
    lua_sethook(s.L, countLines, LUA_MASKLINE | LUA_MASKCOUNT, 7);
    s.run("local x = 1\nreturn debug.gethook()", 3);
    EXPECT_STREQ(lua_tostring(s.L, -3), "external hook");
    EXPECT_STREQ(lua_tostring(s.L, -2), "l");
    EXPECT_EQ(lua_tointeger(s.L, -1), 7);
    EXPECT_GE(g_line_events, 2);
    lua_settop(s.L, 0);
    // The library turns any hook off, the native one included.
    lua_sethook(s.L, countLines, LUA_MASKLINE, 0);
    s.run("debug.sethook()", 0);
    EXPECT_EQ(lua_gethook(s.L), nullptr);
    EXPECT_EQ(lua_gethookmask(s.L), 0);
}

TEST(DebugLibrary, SethookInstallsTheDispatcherWithMaskAndCount) {
    LibState s;
    s.run("debug.sethook(function() end, 'cr', 5)", 0);
    EXPECT_NE(lua_gethook(s.L), nullptr);
    EXPECT_EQ(lua_gethookmask(s.L), LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(s.L), 5);
    s.run("debug.sethook(function() end, 'l')", 0);
    EXPECT_EQ(lua_gethookmask(s.L), LUA_MASKLINE);
    s.run("debug.sethook()", 0);
    EXPECT_EQ(lua_gethook(s.L), nullptr);
    EXPECT_EQ(lua_gethookmask(s.L), 0);
    EXPECT_EQ(lua_gethookcount(s.L), 0);
}

TEST(DebugLibrary, TracebackOfANativeCallerIsItsOwnLevel) {
    LibState s;
    // Called directly from native code, level 1 does not exist: only the header remains.
    lua_getglobal(s.L, "debug");
    lua_getfield(s.L, -1, "traceback");
    lua_pushliteral(s.L, "top");
    ASSERT_EQ(lua_pcall(s.L, 1, 1, 0), 0);
    EXPECT_EQ(std::string(lua_tostring(s.L, -1)), "top\nstack traceback:");
}

}  // namespace
