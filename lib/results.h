// lib/results.h: how the io and os libraries report a failed call of the C library: nil, the
// error text (after "<name>: " when a file or command name is given) and the error number.
#pragma once

#include <cerrno>
#include <cstring>

#include "engine/playpen.h"

// Pushes true, or the failure triple for the error number en, which the caller captured right
// after the failing C call.
inline int pushResultErrno(lua_State *L, bool ok, const char *name, int en) {
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    if (name)
        lua_pushfstring(L, "%s: %s", name, strerror(en));
    else
        lua_pushfstring(L, "%s", strerror(en));
    lua_pushinteger(L, en);
    return 3;
}

// The same for a C call made just before: errno is read before any other call can change it.
inline int pushResult(lua_State *L, bool ok, const char *name) { return pushResultErrno(L, ok, name, errno); }
