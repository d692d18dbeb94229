// engine/traversal.cpp: the iterator functions of next/pairs and ipairs, called as any native
// function. They are written against the interface as the library's other functions are; the
// interpreter loop's inline step (runtime/vm.cpp) leaves the same results on the stack.
#include "lib/traversal.h"

int traversalNext(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    if (lua_next(L, 1))
        return 2;
    lua_pushnil(L);
    return 1;
}

int traversalIpairsStep(lua_State *L) {
    int i = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    i = static_cast<int>(static_cast<unsigned>(i) + 1u);  // wraps at the largest int, without overflow
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    return lua_isnil(L, -1) ? 0 : 2;
}
