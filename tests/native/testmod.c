/* tests/native/testmod.c: a native module in C for the package library's tests. */
#include "engine/playpen.h"

static int add(lua_State *L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
    return 1;
}

/* Raises through this C frame: the module is built with -fexceptions. */
static int fail(lua_State *L) {
    return luaL_error(L, "failed in C with %d", luaL_checkint(L, 1));
}

static const luaL_Reg functions[] = {
    {"add", add},
    {"fail", fail},
    {NULL, NULL},
};

int luaopen_testmod(lua_State *L) {
    luaL_register(L, "testmod", functions);
    return 1;
}

/* A second entry point for the sub-module name testmod.sub (the all-in-one searcher). */
int luaopen_testmod_sub(lua_State *L) {
    lua_newtable(L);
    lua_pushliteral(L, "sub");
    lua_setfield(L, -2, "name");
    return 1;
}
