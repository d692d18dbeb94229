// host/buffer.cpp: the `buffer` module: raw byte arrays from malloc, handed to scripts as light
// userdata, whose sizes the registry remembers. Only live buffers are ever read or written:
// every access looks the buffer up in the registry and checks the index against its size.
#include <cstdlib>

#include "host/host.h"

namespace {

// The live buffer at argument 1 and its size, or an argument error.
unsigned char *checkBuffer(lua_State *L, size_t *size) {
    void *p = lua_touserdata(L, 1);
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_REGISTRYINDEX);
    if (p == nullptr || lua_type(L, 1) != LUA_TLIGHTUSERDATA || !lua_isnumber(L, -1))
        luaL_argerror(L, 1, "live buffer expected");
    lua_Integer n = lua_tointeger(L, -1);
    lua_pop(L, 1);
    *size = n > 0 ? static_cast<size_t>(n) : 0;
    return static_cast<unsigned char *>(p);
}

int bufferAlloc(lua_State *L) {
    lua_Integer n = luaL_checkinteger(L, 1);
    luaL_argcheck(L, n >= 0, 1, "size must not be negative");
    void *p = malloc(n > 0 ? static_cast<size_t>(n) : 1);  // a unique address even for size 0
    if (p == nullptr) return luaL_error(L, "not enough memory");
    lua_pushlightuserdata(L, p);
    lua_pushvalue(L, -1);
    lua_pushvalue(L, 1);
    lua_settable(L, LUA_REGISTRYINDEX);
    return 1;
}

int bufferSet(lua_State *L) {
    lua_Integer v = luaL_checkinteger(L, 3);
    bool is_signed = lua_toboolean(L, 4);
    lua_Integer lo = is_signed ? -128 : 0, hi = is_signed ? 127 : 255;
    v = v < lo ? lo : (v > hi ? hi : v);
    lua_Integer i = luaL_checkinteger(L, 2);
    size_t size;
    unsigned char *p = checkBuffer(L, &size);
    luaL_argcheck(L, i >= 1 && static_cast<size_t>(i) <= size, 2, "index out of range");
    p[i - 1] = static_cast<unsigned char>(v);
    return 0;
}

int bufferTostr(lua_State *L) {
    void *p = lua_touserdata(L, 1);
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_REGISTRYINDEX);
    lua_Integer n = luaL_checkinteger(L, -1);  // a freed or unknown buffer has no size entry
    if (p == nullptr || lua_type(L, 1) != LUA_TLIGHTUSERDATA || n < 0) luaL_argerror(L, 1, "live buffer expected");
    lua_pushlstring(L, static_cast<const char *>(p), static_cast<size_t>(n));
    return 1;
}

int bufferFree(lua_State *L) {
    size_t size;
    void *p = checkBuffer(L, &size);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_settable(L, LUA_REGISTRYINDEX);
    free(p);
    return 0;
}

const luaL_Reg kBufferFunctions[] = {
    {"alloc", bufferAlloc},
    {"set", bufferSet},
    {"tostr", bufferTostr},
    {"free", bufferFree},
    {nullptr, nullptr},
};

}  // namespace

void registerBuffer(lua_State *L) {
    luaL_register(L, "buffer", kBufferFunctions);
    lua_pop(L, 1);
}
