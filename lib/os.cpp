// lib/os.cpp: the os library: clock, calendar time and its formatting, environment variables,
// file removal and renaming, the command processor, the locale and program exit. Thin
// wrappers over the C runtime, written against the public embedding interface only.
#include <cerrno>
#include <climits>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "engine/playpen.h"
#include "lib/results.h"

namespace {

int osExecute(lua_State *L) {
    lua_pushinteger(L, system(luaL_optstring(L, 1, NULL)));
    return 1;
}

int osRemove(lua_State *L) {
    const char *filename = luaL_checkstring(L, 1);
    return pushResult(L, remove(filename) == 0, filename);
}

int osRename(lua_State *L) {
    const char *fromname = luaL_checkstring(L, 1);
    const char *toname = luaL_checkstring(L, 2);
    return pushResult(L, rename(fromname, toname) == 0, fromname);
}

// A fresh temporary file name. The file is created (mode 0600) by mkstemp, so no other
// process can take the name between this call and the script's own open.
int osTmpname(lua_State *L) {
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    lua_pushfstring(L, "%s/playpen_XXXXXX", dir);
    size_t len;
    const char *pattern = lua_tolstring(L, -1, &len);
    char name[4096];
    if (len >= sizeof name) return luaL_error(L, "unable to generate a unique filename");
    memcpy(name, pattern, len + 1);
    int fd = mkstemp(name);
    if (fd == -1) return luaL_error(L, "unable to generate a unique filename");
    close(fd);
    lua_pushstring(L, name);
    return 1;
}

int osGetenv(lua_State *L) {
    lua_pushstring(L, getenv(luaL_checkstring(L, 1)));  // a null result pushes nil
    return 1;
}

// Processor time in seconds.
int osClock(lua_State *L) {
    lua_pushnumber(L, static_cast<lua_Number>(clock()) / static_cast<lua_Number>(CLOCKS_PER_SEC));
    return 1;
}

void setField(lua_State *L, const char *key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void setBoolField(lua_State *L, const char *key, int value) {
    if (value < 0) return;  // undefined daylight-saving flag: leave the field out
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

int getBoolField(lua_State *L, const char *key) {
    lua_getfield(L, -1, key);
    int res = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
}

// An integer field of the table on top; d < 0 means the field is required.
int getField(lua_State *L, const char *key, int d) {
    lua_getfield(L, -1, key);
    int res;
    if (lua_isnumber(L, -1)) {
        res = static_cast<int>(lua_tointeger(L, -1));
    } else {
        if (d < 0) return luaL_error(L, "field '%s' missing in date table", key);
        res = d;
    }
    lua_pop(L, 1);
    return res;
}

// Calendar times are converted from numbers by truncation toward zero. False for a number
// that no time_t can hold (NaN, infinities, beyond the 64-bit range): converting those would
// be undefined.
bool toTime(lua_Number n, time_t *t) {
    constexpr lua_Number kLimit = 9223372036854775808.0;  // 2^63
    if (!(n > -kLimit && n < kLimit)) return false;
    *t = static_cast<time_t>(n);
    return true;
}

int osDate(lua_State *L) {
    const char *s = luaL_optstring(L, 1, "%c");
    time_t t = 0;
    bool representable = true;
    if (lua_isnoneornil(L, 2))
        t = time(NULL);
    else
        representable = toTime(luaL_checknumber(L, 2), &t);
    struct tm buf;
    struct tm *stm = NULL;
    bool utc = *s == '!';
    if (utc) s++;
    if (representable) stm = utc ? gmtime_r(&t, &buf) : localtime_r(&t, &buf);
    if (stm == NULL) {
        lua_pushnil(L);
        return 1;
    }
    if (strcmp(s, "*t") == 0) {
        lua_createtable(L, 0, 9);
        setField(L, "sec", stm->tm_sec);
        setField(L, "min", stm->tm_min);
        setField(L, "hour", stm->tm_hour);
        setField(L, "day", stm->tm_mday);
        setField(L, "month", stm->tm_mon + 1);
        setField(L, "year", stm->tm_year + 1900);
        setField(L, "wday", stm->tm_wday + 1);
        setField(L, "yday", stm->tm_yday + 1);
        setBoolField(L, "isdst", stm->tm_isdst);
        return 1;
    }
    char cc[3] = {'%', 0, 0};
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; *s; s++) {
        if (*s != '%' || s[1] == '\0') {
            luaL_addchar(&b, *s);
        } else {
            char out[200];
            cc[1] = *(++s);
            size_t reslen = strftime(out, sizeof out, cc, stm);
            luaL_addlstring(&b, out, reslen);
        }
    }
    luaL_pushresult(&b);
    return 1;
}

int osTime(lua_State *L) {
    time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = time(NULL);
    } else {
        struct tm ts;
        memset(&ts, 0, sizeof ts);
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
        ts.tm_sec = getField(L, "sec", 0);
        ts.tm_min = getField(L, "min", 0);
        ts.tm_hour = getField(L, "hour", 12);
        ts.tm_mday = getField(L, "day", -1);
        // Shifted in 64 bits: the shift of an extreme field must not overflow an int.
        long long month = static_cast<long long>(getField(L, "month", -1)) - 1;
        long long year = static_cast<long long>(getField(L, "year", -1)) - 1900;
        ts.tm_isdst = getBoolField(L, "isdst");
        if (month < INT_MIN || year < INT_MIN) {
            t = static_cast<time_t>(-1);  // no calendar time that far back
        } else {
            ts.tm_mon = static_cast<int>(month);
            ts.tm_year = static_cast<int>(year);
            t = mktime(&ts);
        }
    }
    if (t == static_cast<time_t>(-1))
        lua_pushnil(L);
    else
        lua_pushnumber(L, static_cast<lua_Number>(t));
    return 1;
}

int osDifftime(lua_State *L) {
    lua_Number n1 = luaL_optnumber(L, 2, 0);
    lua_Number n2 = luaL_checknumber(L, 1);
    time_t t1, t2;
    if (toTime(n1, &t1) && toTime(n2, &t2))
        lua_pushnumber(L, difftime(t2, t1));
    else
        lua_pushnumber(L, trunc(n2) - trunc(n1));  // beyond time_t: the same difference of the truncated values
    return 1;
}

int osSetlocale(lua_State *L) {
    static const int kCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char *const kCategoryNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", NULL};
    const char *l = luaL_optstring(L, 1, NULL);
    int op = luaL_checkoption(L, 2, "all", kCategoryNames);
    lua_pushstring(L, setlocale(kCategories[op], l));
    return 1;
}

int osExit(lua_State *L) {
    exit(luaL_optint(L, 1, EXIT_SUCCESS));
}

const luaL_Reg kOsFunctions[] = {
    {"clock", osClock},
    {"date", osDate},
    {"difftime", osDifftime},
    {"execute", osExecute},
    {"exit", osExit},
    {"getenv", osGetenv},
    {"remove", osRemove},
    {"rename", osRename},
    {"setlocale", osSetlocale},
    {"time", osTime},
    {"tmpname", osTmpname},
    {NULL, NULL},
};

}  // namespace

LUALIB_API int luaopen_os(lua_State *L) {
    luaL_register(L, LUA_OSLIBNAME, kOsFunctions);
    return 1;
}
