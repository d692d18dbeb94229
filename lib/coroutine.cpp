// lib/coroutine.cpp: the coroutine library (create, resume, running, status, wrap, yield), a
// thin layer over the thread operations of the embedding interface. It is registered by the
// base library's opener in lib/base.cpp.
#include "engine/playpen.h"

int openCoroutineLibrary(lua_State *L);

namespace {

enum CoroutineStatus { kRunning, kSuspended, kNormal, kDead };

const char *const kStatusNames[] = {"running", "suspended", "normal", "dead"};

// The status of co as the running thread L sees it.
CoroutineStatus statusOf(lua_State *L, lua_State *co) {
    if (L == co)
        return kRunning;
    switch (lua_status(co)) {
    case LUA_YIELD:
        return kSuspended;
    case 0: {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0)
            return kNormal;  // it is resuming another coroutine
        if (lua_gettop(co) == 0)
            return kDead;
        return kSuspended;  // created, not started yet
    }
    default:
        return kDead;  // it failed
    }
}

// Resumes co with the narg values on top of L. Returns the number of values moved back to L,
// or -1 with the error value on top of L.
int resumeWith(lua_State *L, lua_State *co, int narg) {
    CoroutineStatus status = statusOf(L, co);
    if (!lua_checkstack(co, narg))
        luaL_error(L, "too many arguments to resume");
    if (status != kSuspended) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[status]);
        return -1;
    }
    lua_xmove(L, co, narg);
    lua_copydepth(L, co);
    int result = lua_resume(co, narg);
    if (result == 0 || result == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1))
            luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int coResume(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    int nres = resumeWith(L, co, lua_gettop(L) - 1);
    if (nres < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(nres + 1));
    return nres + 1;
}

// The function returned by wrap; upvalue 1 is its thread.
int coWrapped(lua_State *L) {
    lua_State *co = lua_tothread(L, lua_upvalueindex(1));
    int nres = resumeWith(L, co, lua_gettop(L));
    if (nres < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return nres;
}

int coCreate(lua_State *L) {
    lua_State *co = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

int coWrap(lua_State *L) {
    coCreate(L);
    lua_pushcclosure(L, coWrapped, 1);
    return 1;
}

int coYield(lua_State *L) {
    return lua_yield(L, lua_gettop(L));
}

int coStatus(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    lua_pushstring(L, kStatusNames[statusOf(L, co)]);
    return 1;
}

int coRunning(lua_State *L) {
    if (lua_pushthread(L))
        lua_pushnil(L);  // the main thread is not a coroutine
    return 1;
}

const luaL_Reg kCoroutineFunctions[] = {
    {"create", coCreate},
    {"resume", coResume},
    {"running", coRunning},
    {"status", coStatus},
    {"wrap", coWrap},
    {"yield", coYield},
    {nullptr, nullptr},
};

}  // namespace

int openCoroutineLibrary(lua_State *L) {
    luaL_register(L, LUA_COLIBNAME, kCoroutineFunctions);
    return 1;
}
