// host/buffer.cpp: the `buffer` module: raw byte arrays from malloc, handed to scripts as light
// userdata. The registry maps each buffer to the size a script asked for, as scripts may read it;
// the true sizes of the live buffers are kept here, out of the scripts' reach, and every access
// is checked against them, so a changed registry entry cannot reach memory outside a buffer.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "host/host.h"

namespace {

struct LiveBuffer {
    const void *owner;  // the registry table of the state that allocated it (shared by its threads)
    size_t size;        // the number of bytes allocated
};

// Every live buffer of the process by address. The mutex covers states used on different
// threads; within one state the audio lock already keeps the two threads apart.
std::mutex live_mutex;
std::unordered_map<void *, LiveBuffer> live_buffers;

const void *ownerOf(lua_State *L) { return lua_topointer(L, LUA_REGISTRYINDEX); }

// The size of the live buffer p of L's state, or false when p is none.
bool liveSize(lua_State *L, void *p, size_t *size) {
    std::lock_guard<std::mutex> lock(live_mutex);
    auto it = live_buffers.find(p);
    if (it == live_buffers.end() || it->second.owner != ownerOf(L)) return false;
    *size = it->second.size;
    return true;
}

// The live buffer at argument 1 and its true size, or an argument error.
unsigned char *checkBuffer(lua_State *L, size_t *size) {
    void *p = lua_type(L, 1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 1) : nullptr;
    if (p == nullptr || !liveSize(L, p, size)) luaL_argerror(L, 1, "live buffer expected");
    return static_cast<unsigned char *>(p);
}

int bufferAlloc(lua_State *L) {
    lua_Integer n = luaL_checkinteger(L, 1);
    luaL_argcheck(L, n >= 0, 1, "size must not be negative");
    void *p = malloc(n > 0 ? static_cast<size_t>(n) : 1);  // a unique address even for size 0
    if (p == nullptr) return luaL_error(L, "not enough memory");
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        live_buffers[p] = LiveBuffer{ownerOf(L), static_cast<size_t>(n)};
    }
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

// The length comes from the registry entry, as scripts may have set it; it must fit the buffer.
int bufferTostr(lua_State *L) {
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_REGISTRYINDEX);
    lua_Integer n = luaL_checkinteger(L, -1);  // a freed or unknown buffer has no size entry
    size_t size;
    const char *p = reinterpret_cast<const char *>(checkBuffer(L, &size));
    luaL_argcheck(L, n >= 0 && static_cast<size_t>(n) <= size, 1, "recorded size does not fit the buffer");
    lua_pushlstring(L, p, static_cast<size_t>(n));
    return 1;
}

int bufferFree(lua_State *L) {
    size_t size;
    void *p = checkBuffer(L, &size);
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        live_buffers.erase(p);
    }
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
