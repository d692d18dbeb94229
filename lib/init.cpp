// lib/init.cpp: the list of standard libraries and luaL_openlibs, which opens them in order.
// Each library's opener lives in its own file of lib/.
#include "engine/playpen.h"

namespace {

// The standard libraries in their opening order. The base library is registered under the
// empty name and opens the coroutine library as well.
const luaL_Reg kStandardLibraries[] = {
    {"", luaopen_base},
    {LUA_LOADLIBNAME, luaopen_package},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_IOLIBNAME, luaopen_io},
    {LUA_OSLIBNAME, luaopen_os},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
    {nullptr, nullptr},
};

}  // namespace

LUALIB_API void luaL_openlibs(lua_State *L) {
    for (const luaL_Reg *lib = kStandardLibraries; lib->func != nullptr; lib++) {
        lua_pushcclosure(L, lib->func, 0);
        lua_pushstring(L, lib->name);
        lua_call(L, 1, 0);
    }
}
