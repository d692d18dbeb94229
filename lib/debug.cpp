// lib/debug.cpp: the debug library: the debug interface for scripts (stack levels, locals,
// upvalues, environments, metatables, hooks), the stack traceback and the interactive
// command loop. Functions that inspect a thread take an optional thread as argument 1.
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/playpen.h"

namespace {

// Key of the hook table in the registry: the address of a private byte.
const char kHookTableKey = 'h';
constexpr int kLevelsFirst = 12;  // levels listed before a traceback is shortened
constexpr int kLevelsLast = 10;   // levels listed after the "..."

// The inspected thread and the position shift of the other arguments.
lua_State *threadArgument(lua_State *L, int *arg) {
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

void setStringField(lua_State *L, const char *key, const char *value) {
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

void setIntField(lua_State *L, const char *key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

// Moves the value on top of L1 into field fname of the table on top of L.
void moveInto(lua_State *L, lua_State *L1, const char *fname) {
    if (L == L1) {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    } else {
        lua_xmove(L1, L, 1);
    }
    lua_setfield(L, -2, fname);
}

int dbGetinfo(lua_State *L) {
    lua_Debug ar;
    int arg;
    lua_State *L1 = threadArgument(L, &arg);
    const char *options = luaL_optstring(L, arg + 2, "flnSu");
    if (lua_isnumber(L, arg + 1)) {
        // '>' asks lua_getinfo to take a function from the stack top; a level has none there,
        // so such options are refused before the interface could pop a value that is not ours.
        if (options[0] == '>') return luaL_argerror(L, arg + 2, "invalid option");
        if (!lua_getstack(L1, static_cast<int>(lua_tointeger(L, arg + 1)), &ar)) {
            lua_pushnil(L);
            return 1;
        }
    } else if (lua_isfunction(L, arg + 1)) {
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    } else {
        return luaL_argerror(L, arg + 1, "function or level expected");
    }
    if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
    lua_createtable(L, 0, 2);
    if (strchr(options, 'S')) {
        setStringField(L, "source", ar.source);
        setStringField(L, "short_src", ar.short_src);
        setIntField(L, "linedefined", ar.linedefined);
        setIntField(L, "lastlinedefined", ar.lastlinedefined);
        setStringField(L, "what", ar.what);
    }
    if (strchr(options, 'l')) setIntField(L, "currentline", ar.currentline);
    if (strchr(options, 'u')) setIntField(L, "nups", ar.nups);
    if (strchr(options, 'n')) {
        setStringField(L, "name", ar.name);
        setStringField(L, "namewhat", ar.namewhat);
    }
    if (strchr(options, 'L')) moveInto(L, L1, "activelines");
    if (strchr(options, 'f')) moveInto(L, L1, "func");
    return 1;
}

// Fills ar with the level of L1 named by argument arg + 1; an argument error when L1 has none.
void checkLevel(lua_State *L, lua_State *L1, int arg, lua_Debug *ar) {
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), ar)) luaL_argerror(L, arg + 1, "level out of range");
}

int dbGetlocal(lua_State *L) {
    int arg;
    lua_State *L1 = threadArgument(L, &arg);
    lua_Debug ar;
    checkLevel(L, L1, arg, &ar);
    const char *name = lua_getlocal(L1, &ar, luaL_checkint(L, arg + 2));
    if (name) {
        lua_xmove(L1, L, 1);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        return 2;
    }
    lua_pushnil(L);
    return 1;
}

int dbSetlocal(lua_State *L) {
    int arg;
    lua_State *L1 = threadArgument(L, &arg);
    lua_Debug ar;
    checkLevel(L, L1, arg, &ar);
    luaL_checkany(L, arg + 3);
    lua_settop(L, arg + 3);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, luaL_checkint(L, arg + 2)));
    return 1;
}

int upvalueAccess(lua_State *L, bool get) {
    int n = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1)) return 0;
    const char *name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == NULL) return 0;
    lua_pushstring(L, name);
    lua_insert(L, -(get ? 2 : 1));
    return get ? 2 : 1;
}

int dbGetupvalue(lua_State *L) { return upvalueAccess(L, true); }

int dbSetupvalue(lua_State *L) {
    luaL_checkany(L, 3);
    return upvalueAccess(L, false);
}

int dbGetfenv(lua_State *L) {
    lua_getfenv(L, 1);
    return 1;
}

int dbSetfenv(lua_State *L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    if (lua_setfenv(L, 1) == 0) luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

int dbGetregistry(lua_State *L) {
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

int dbGetmetatable(lua_State *L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

int dbSetmetatable(lua_State *L) {
    int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_pushboolean(L, lua_setmetatable(L, 1));
    return 1;
}

// ---- Hooks ----

const char *const kHookNames[] = {"call", "return", "line", "count", "tail return"};

void pushHookTable(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&kHookTableKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, const_cast<char *>(&kHookTableKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

// Calls the script hook of the running thread with the event name and the line.
void hookDispatcher(lua_State *L, lua_Debug *ar) {
    pushHookTable(L);
    lua_pushlightuserdata(L, L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, kHookNames[ar->event]);
        if (ar->currentline >= 0)
            lua_pushinteger(L, ar->currentline);
        else
            lua_pushnil(L);
        lua_call(L, 2, 0);
    }
}

int maskFromString(const char *smask, int count) {
    int mask = 0;
    if (strchr(smask, 'c')) mask |= LUA_MASKCALL;
    if (strchr(smask, 'r')) mask |= LUA_MASKRET;
    if (strchr(smask, 'l')) mask |= LUA_MASKLINE;
    if (count > 0) mask |= LUA_MASKCOUNT;
    return mask;
}

void maskToString(int mask, char *smask) {
    int i = 0;
    if (mask & LUA_MASKCALL) smask[i++] = 'c';
    if (mask & LUA_MASKRET) smask[i++] = 'r';
    if (mask & LUA_MASKLINE) smask[i++] = 'l';
    smask[i] = '\0';
}

int dbSethook(lua_State *L) {
    int arg;
    lua_State *L1 = threadArgument(L, &arg);
    int mask, count;
    lua_Hook func;
    if (lua_isnoneornil(L, arg + 1)) {
        lua_settop(L, arg + 1);
        func = NULL;
        mask = 0;
        count = 0;
    } else {
        const char *smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        func = hookDispatcher;
        mask = maskFromString(smask, count);
    }
    pushHookTable(L);
    lua_pushlightuserdata(L, L1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_sethook(L1, func, mask, count);
    return 0;
}

int dbGethook(lua_State *L) {
    int arg;
    lua_State *L1 = threadArgument(L, &arg);
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    if (hook != NULL && hook != hookDispatcher) {
        lua_pushliteral(L, "external hook");
    } else {
        pushHookTable(L);
        lua_pushlightuserdata(L, L1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    maskToString(mask, buff);
    lua_pushstring(L, buff);
    lua_pushinteger(L, lua_gethookcount(L1));
    return 3;
}

// ---- Command loop and traceback ----

int dbDebug(lua_State *L) {
    for (;;) {
        char buffer[250];
        fputs("lua_debug> ", stderr);
        if (fgets(buffer, sizeof buffer, stdin) == 0 || strcmp(buffer, "cont\n") == 0) return 0;
        if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
            const char *msg = lua_tostring(L, -1);
            fputs(msg != NULL ? msg : "(error object is not a string)", stderr);
            fputs("\n", stderr);
        }
        lua_settop(L, 0);
    }
}

// Appends one traceback line for the level in ar. The text grows in a buffer, so a listing
// costs time in proportion to its length however many levels it has.
void appendLevel(luaL_Buffer *b, lua_State *L1, lua_Debug *ar) {
    lua_State *L = b->L;
    lua_getinfo(L1, "Snl", ar);
    luaL_addstring(b, "\n\t");
    lua_pushfstring(L, "%s:", ar->short_src);
    luaL_addvalue(b);
    if (ar->currentline > 0) {
        lua_pushfstring(L, "%d:", ar->currentline);
        luaL_addvalue(b);
    }
    if (*ar->namewhat != '\0') {
        lua_pushfstring(L, " in function '%s'", ar->name);
    } else if (*ar->what == 'm') {
        lua_pushliteral(L, " in main chunk");
    } else if (*ar->what == 'C' || *ar->what == 't') {
        lua_pushliteral(L, " ?");
    } else {
        lua_pushfstring(L, " in function <%s:%d>", ar->short_src, ar->linedefined);
    }
    luaL_addvalue(b);
}

// The deepest existing level, knowing that `known` exists.
int lastLevel(lua_State *L1, int known) {
    lua_Debug ar;
    int lo = known, hi = known + 1;
    while (hi < INT_MAX && lua_getstack(L1, hi, &ar)) {
        lo = hi;
        hi = hi <= INT_MAX / 2 ? hi * 2 : INT_MAX;
    }
    while (hi - lo > 1) {  // lo exists, hi does not
        int mid = lo + (hi - lo) / 2;
        if (lua_getstack(L1, mid, &ar))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

int dbTraceback(lua_State *L) {
    int arg;
    lua_State *L1 = threadArgument(L, &arg);
    int level;
    bool has_message = lua_gettop(L) > arg;
    if (lua_isnumber(L, arg + 2)) {
        level = static_cast<int>(lua_tointeger(L, arg + 2));
    } else {
        level = L == L1 ? 1 : 0;
    }
    // Only the message stays below the text: a level or any further argument would otherwise
    // be concatenated into it (or returned in place of a message that is no string).
    lua_settop(L, has_message ? arg + 1 : arg);
    if (has_message && !lua_isstring(L, arg + 1)) return 1;  // returned unchanged
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (has_message) {
        lua_pushvalue(L, arg + 1);
        luaL_addvalue(&b);
        luaL_addchar(&b, '\n');
    }
    luaL_addstring(&b, "stack traceback:");
    bool shortening_decided = false;
    lua_Debug ar;
    for (; lua_getstack(L1, level, &ar); level++) {
        if (level >= kLevelsFirst && !shortening_decided) {
            shortening_decided = true;
            // Shorten only when the level 11 deeper exists: then list just the last levels.
            if (lua_getstack(L1, level + kLevelsFirst - 1, &ar)) {
                luaL_addstring(&b, "\n\t...");
                level = lastLevel(L1, level + kLevelsFirst - 1) - kLevelsLast;
                continue;
            }
            lua_getstack(L1, level, &ar);
        }
        appendLevel(&b, L1, &ar);
    }
    luaL_pushresult(&b);
    return 1;
}

const luaL_Reg kDebugFunctions[] = {
    {"debug", dbDebug},
    {"getfenv", dbGetfenv},
    {"gethook", dbGethook},
    {"getinfo", dbGetinfo},
    {"getlocal", dbGetlocal},
    {"getregistry", dbGetregistry},
    {"getmetatable", dbGetmetatable},
    {"getupvalue", dbGetupvalue},
    {"setfenv", dbSetfenv},
    {"sethook", dbSethook},
    {"setlocal", dbSetlocal},
    {"setmetatable", dbSetmetatable},
    {"setupvalue", dbSetupvalue},
    {"traceback", dbTraceback},
    {NULL, NULL},
};

}  // namespace

LUALIB_API int luaopen_debug(lua_State *L) {
    luaL_register(L, LUA_DBLIBNAME, kDebugFunctions);
    return 1;
}
