// lib/base.cpp: the base library: the global functions (assert, error, pcall, print, tostring,
// tonumber, load and friends, raw access, environments, metatables, select, unpack) and the
// compatibility functions gcinfo and newproxy. Its opener also registers the coroutine
// library, which lives in lib/coroutine.cpp.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/playpen.h"
#include "lib/traversal.h"

// lib/coroutine.cpp: registers the coroutine table; leaves it on the stack.
int openCoroutineLibrary(lua_State *L);

namespace {

// ---- Conversions and output ----

int basePrint(lua_State *L) {
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char *s = lua_tostring(L, -1);
        if (s == nullptr)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            fputs("\t", stdout);
        fputs(s, stdout);
        lua_pop(L, 1);
    }
    fputs("\n", stdout);
    return 0;
}

int digitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The C runtime's strtoul as it behaves with a 32-bit unsigned long: leading white space, a
// sign, "0x" for base 16; a negative value wraps, an overflow gives 4294967295. Returns the
// end of the digits, or s itself when no digit was read.
const char *scanUnsigned32(const char *s, int base, uint32_t *result) {
    const char *p = s;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16)
        p += 2;
    const char *digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (; digitValue(*p) < base; p++) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(*p));
        if (value > UINT32_MAX) {
            overflow = true;
            value = UINT32_MAX;
        }
    }
    if (p == digits)
        return s;
    if (overflow)
        *result = UINT32_MAX;
    else
        *result = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value))
                           : static_cast<uint32_t>(value);
    return p;
}

int baseTonumber(lua_State *L) {
    int base = luaL_optint(L, 2, 10);
    if (base == 10) {
        luaL_checkany(L, 1);
        // One conversion of a numeral: lua_tonumber gives 0 for what is no number, so only a
        // result of 0 needs the second look.
        lua_Number n = lua_tonumber(L, 1);
        if (n != 0 || lua_isnumber(L, 1)) {
            lua_pushnumber(L, n);
            return 1;
        }
    } else {
        const char *s = luaL_checkstring(L, 1);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        uint32_t value = 0;
        const char *end = scanUnsigned32(s, base, &value);
        if (end != s) {
            while (isspace(static_cast<unsigned char>(*end)))
                end++;
            if (*end == '\0') {
                lua_pushnumber(L, static_cast<lua_Number>(value));
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int baseTostring(lua_State *L) {
    luaL_checkany(L, 1);
    if (luaL_callmeta(L, 1, "__tostring"))
        return 1;
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
        // lua_tolstring converts the argument in place to the interned text; pushing that
        // slot gives the same string as interning the text again, without the lookup.
        lua_tolstring(L, 1, nullptr);
        lua_pushvalue(L, 1);
        break;
    case LUA_TSTRING:
        lua_pushvalue(L, 1);
        break;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
        break;
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        break;
    default:
        lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1));
        break;
    }
    return 1;
}

// The address is the registry key of the list of the type names type() returns, so that a
// call pushes a ready string instead of interning the name again.
const char kTypeNamesKey = 0;

// Pushes the list of type names, made on first use (a program that never asks for a type
// keeps the heap it had), or made again when a script replaced it through the debug library.
void pushTypeNames(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&kTypeNamesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TTABLE)
        return;
    lua_pop(L, 1);
    lua_createtable(L, LUA_TTHREAD + 1, 0);
    for (int t = LUA_TNIL; t <= LUA_TTHREAD; t++) {
        lua_pushstring(L, lua_typename(L, t));
        lua_rawseti(L, -2, t + 1);
    }
    lua_pushlightuserdata(L, const_cast<char *>(&kTypeNamesKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int baseType(lua_State *L) {
    const int t = lua_type(L, 1);
    if (t == LUA_TNONE)  // luaL_checkany's test and error, from the type already read
        luaL_argerror(L, 1, "value expected");
    pushTypeNames(L);
    lua_rawgeti(L, -1, t + 1);
    if (lua_type(L, -1) != LUA_TSTRING)  // an entry spoilt through the debug library
        lua_pushstring(L, lua_typename(L, t));
    return 1;
}

// ---- Errors and protected calls ----

int baseAssert(lua_State *L) {
    luaL_checkany(L, 1);
    if (!lua_toboolean(L, 1))
        return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
    return lua_gettop(L);
}

int baseError(lua_State *L) {
    int level = luaL_optint(L, 2, 1);
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0) {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int basePcall(lua_State *L) {
    luaL_checkany(L, 1);
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int baseXpcall(lua_State *L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_insert(L, 1);  // the handler goes below the function
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// ---- Garbage collection ----

int baseCollectgarbage(lua_State *L) {
    static const char *const kOptions[] = {"stop",     "restart",    "collect", "count", "step",
                                           "setpause", "setstepmul", nullptr};
    static const int kCodes[] = {LUA_GCSTOP, LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                                 LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    int option = luaL_checkoption(L, 1, "collect", kOptions);
    int data = luaL_optint(L, 2, 0);
    int code = kCodes[option];
    int result = lua_gc(L, code, data);
    switch (code) {
    case LUA_GCCOUNT: {
        int bytes = lua_gc(L, LUA_GCCOUNTB, 0);
        lua_pushnumber(L, result + static_cast<lua_Number>(bytes) / 1024);
        return 1;
    }
    case LUA_GCSTEP:
        lua_pushboolean(L, result);
        return 1;
    default:
        lua_pushnumber(L, result);
        return 1;
    }
}

int baseGcinfo(lua_State *L) {
    lua_pushinteger(L, lua_getgccount(L));
    return 1;
}

// ---- Loading ----

// The result of a load: the function, or nil and the message.
int pushLoadResult(lua_State *L, int status) {
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int baseLoadstring(lua_State *L) {
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    const char *chunkname = luaL_optstring(L, 2, s);
    return pushLoadResult(L, luaL_loadbuffer(L, s, len, chunkname));
}

int baseLoadfile(lua_State *L) {
    const char *fname = luaL_optstring(L, 1, nullptr);
    return pushLoadResult(L, luaL_loadfile(L, fname));
}

// Reader of load: calls the function at slot 1 for every piece; slot 3 keeps the last piece
// alive while the loader reads it.
const char *readFromFunction(lua_State *L, void *, size_t *size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (lua_isstring(L, -1)) {
        lua_replace(L, 3);
        return lua_tolstring(L, 3, size);
    }
    luaL_error(L, "reader function must return a string");
    return nullptr;
}

int baseLoad(lua_State *L) {
    const char *chunkname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    return pushLoadResult(L, lua_load(L, readFromFunction, nullptr, chunkname));
}

int baseDofile(lua_State *L) {
    const char *fname = luaL_optstring(L, 1, nullptr);
    int n = lua_gettop(L);
    if (luaL_loadfile(L, fname) != 0)
        lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

// ---- Environments and metatables ----

// Pushes the function that getfenv/setfenv act on: argument 1 itself or the function running
// at the level it gives.
void pushSelectedFunction(lua_State *L, bool level_optional) {
    if (lua_isfunction(L, 1)) {
        lua_pushvalue(L, 1);
        return;
    }
    int level = level_optional ? luaL_optint(L, 1, 1) : luaL_checkint(L, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    lua_Debug ar;
    if (lua_getstack(L, level, &ar) == 0)
        luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    if (lua_isnil(L, -1))
        luaL_error(L, "no function environment for tail call at level %d", level);
}

int baseGetfenv(lua_State *L) {
    pushSelectedFunction(L, true);
    if (lua_iscfunction(L, -1))
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    else
        lua_getfenv(L, -1);
    return 1;
}

int baseSetfenv(lua_State *L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    pushSelectedFunction(L, false);
    lua_pushvalue(L, 2);
    if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) {
        // Level 0 stands for the running thread: its globals are replaced.
        lua_pushthread(L);
        lua_insert(L, -2);
        lua_setfenv(L, -2);
        return 0;
    }
    if (lua_iscfunction(L, -2) || lua_setfenv(L, -2) == 0)
        luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

int baseGetmetatable(lua_State *L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable");  // when present it stands in for the metatable
    return 1;
}

int baseSetmetatable(lua_State *L) {
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable"))
        luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// ---- Raw access and traversal ----

int baseRawequal(lua_State *L) {
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int baseRawget(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int baseRawset(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int basePairs(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));  // next
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int baseIpairs(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));  // the step function
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

// ---- Varargs and lists ----

int baseSelect(lua_State *L) {
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    int i = luaL_checkint(L, 1);
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    return n - i;
}

int baseUnpack(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int first = luaL_optint(L, 2, 1);
    int last = luaL_opt(L, luaL_checkint, 3, static_cast<int>(lua_objlen(L, 1)));
    if (first > last)
        return 0;
    uint32_t span = static_cast<uint32_t>(last) - static_cast<uint32_t>(first);
    if (span >= static_cast<uint32_t>(INT32_MAX) || !lua_checkstack(L, static_cast<int>(span) + 1))
        return luaL_error(L, "too many results to unpack");
    int count = static_cast<int>(span) + 1;
    for (int k = 0; k < count; k++)
        lua_rawgeti(L, 1, first + k);
    return count;
}

// ---- Proxies ----

// Upvalue 1 is the weak table W of the metatables made by newproxy(true).
int baseNewproxy(lua_State *L) {
    lua_settop(L, 1);
    lua_newuserdata(L, 0);
    if (lua_toboolean(L, 1) == 0)
        return 1;
    if (lua_isboolean(L, 1)) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, lua_upvalueindex(1));
    } else {
        bool valid = false;
        if (lua_getmetatable(L, 1)) {
            lua_rawget(L, lua_upvalueindex(1));
            valid = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        luaL_argcheck(L, valid, 1, "boolean or proxy expected");
        lua_getmetatable(L, 1);
    }
    lua_setmetatable(L, 2);
    return 1;
}

// Stores into the table on top a closure of f over the native function step.
void setClosureOver(lua_State *L, const char *name, lua_CFunction f, lua_CFunction step) {
    lua_pushcfunction(L, step);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, -2, name);
}

const luaL_Reg kBaseFunctions[] = {
    {"assert", baseAssert},
    {"collectgarbage", baseCollectgarbage},
    {"dofile", baseDofile},
    {"error", baseError},
    {"gcinfo", baseGcinfo},
    {"getfenv", baseGetfenv},
    {"getmetatable", baseGetmetatable},
    {"loadfile", baseLoadfile},
    {"load", baseLoad},
    {"loadstring", baseLoadstring},
    {"next", traversalNext},
    {"pcall", basePcall},
    {"print", basePrint},
    {"rawequal", baseRawequal},
    {"rawget", baseRawget},
    {"rawset", baseRawset},
    {"select", baseSelect},
    {"setfenv", baseSetfenv},
    {"setmetatable", baseSetmetatable},
    {"tonumber", baseTonumber},
    {"tostring", baseTostring},
    {"type", baseType},
    {"unpack", baseUnpack},
    {"xpcall", baseXpcall},
    {nullptr, nullptr},
};

}  // namespace

LUALIB_API int luaopen_base(lua_State *L) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setglobal(L, "_G");
    luaL_register(L, "_G", kBaseFunctions);  // leaves the global table on the stack
    lua_pushliteral(L, LUA_VERSION);
    lua_setglobal(L, "_VERSION");
    setClosureOver(L, "ipairs", baseIpairs, traversalIpairsStep);
    setClosureOver(L, "pairs", basePairs, traversalNext);
    // W: the weak registry of proxy metatables, its own metatable.
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_pushcclosure(L, baseNewproxy, 1);
    lua_setglobal(L, "newproxy");
    openCoroutineLibrary(L);
    return 2;
}
