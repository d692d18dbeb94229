// lib/table.cpp: the table library: concat, insert, remove, maxn, sort and the compatibility
// functions foreach, foreachi, getn and setn. Element access is raw; only sort without a
// comparison function honours "__lt". Lengths come from lua_objlen. Sort's quicksort itself is
// in the engine (lib/listsort.h).
#include <cstdint>
#include <cstring>

#include "engine/playpen.h"
#include "lib/listcells.h"
#include "lib/listsort.h"
#include "lib/short_copy.h"

namespace {

int listLength(lua_State *L, int idx) {
    return static_cast<int>(lua_objlen(L, idx));
}

// Pushes t[i] and returns its text (a number is converted on the stack copy); anything but a
// string or a number raises the invalid-value error.
const char *pushConcatElement(lua_State *L, long long i, size_t *len) {
    lua_rawgeti(L, 1, static_cast<int>(i));
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), static_cast<int>(i));
    return lua_tolstring(L, -1, len);
}

// The elements a pass reads stay on the stack and are popped in batches, one lua_settop for
// many elements instead of a pop each. A batch fits in the LUA_MINSTACK slots a native function
// starts with (concat has pushed one userdata at most), so securing it never grows the stack;
// without room for a batch, each element is popped alone.
class ElementStack {
public:
    explicit ElementStack(lua_State *L)
        : L_(L), base_(lua_gettop(L)), room_(lua_checkstack(L, kBatch) ? kBatch : 1), used_(0) {}
    // Makes room for the next element.
    void reserve() {
        if (used_ == room_)
            clear();
        used_++;
    }
    void clear() {
        lua_settop(L_, base_);
        used_ = 0;
    }

private:
    static constexpr int kBatch = 16;
    lua_State *L_;
    int base_;
    int room_;
    int used_;
};

// Piece by piece through a luaL_Buffer: for a table that changed while concat was running.
void concatThroughBuffer(lua_State *L, const char *sep, size_t sep_len, long long first, long long last) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (long long i = first; i <= last; i++) {
        size_t len;
        pushConcatElement(L, i, &len);
        luaL_addvalue(&b);
        if (i != last) luaL_addlstring(&b, sep, sep_len);
    }
    luaL_pushresult(&b);
}

// The summed length of t[first..last] with the separators; raises for a bad element.
size_t concatLength(lua_State *L, size_t sep_len, long long first, long long last) {
    ElementStack elements(L);
    size_t total = 0;
    for (long long i = first; i <= last; i++) {
        elements.reserve();
        size_t len;
        pushConcatElement(L, i, &len);
        total += len + (i != last ? sep_len : 0);
    }
    elements.clear();
    return total;
}

// Copies t[first..last] with the separators into out, which has room for total bytes; false
// when the elements no longer add up to exactly total.
bool copyConcatElements(lua_State *L, char *out, size_t total, const char *sep, size_t sep_len, long long first,
                        long long last) {
    ElementStack elements(L);
    size_t pos = 0;
    for (long long i = first; i <= last; i++) {
        elements.reserve();
        lua_rawgeti(L, 1, static_cast<int>(i));
        size_t len = 0;
        const char *s = lua_isstring(L, -1) ? lua_tolstring(L, -1, &len) : nullptr;
        if (s == nullptr || len > total - pos) return false;
        copyShortBytes(out + pos, s, len);
        pos += len;
        if (i != last) {
            if (sep_len > total - pos) return false;
            copyShortBytes(out + pos, sep, sep_len);
            pos += sep_len;
        }
    }
    elements.clear();
    return pos == total;
}

int tableConcat(lua_State *L) {
    size_t sep_len;
    const char *sep = luaL_optlstring(L, 2, "", &sep_len);
    luaL_checktype(L, 1, LUA_TTABLE);
    // 64-bit counters: last may be the largest int.
    long long first = luaL_optint(L, 3, 1);
    long long last = lua_isnoneornil(L, 4) ? listLength(L, 1) : luaL_checkint(L, 4);
    // The lengths are summed first and the bytes copied once into a block of exactly that size:
    // no intermediate strings, and a huge result allocates only the block and the string. A list
    // of strings is read from the table's cells; one holding anything else (numbers are
    // converted on the stack) through the interface.
    size_t total;
    const bool strings = listStringsLength(L, sep_len, first, last, &total);
    if (!strings) total = concatLength(L, sep_len, first, last);
    int top = lua_gettop(L);
    char *out = static_cast<char *>(lua_newuserdata(L, total));
    // The allocation may have run a finalizer that changed the table; then the lengths no
    // longer add up, and the result is built from what the table holds now.
    const bool copied = strings ? listCopyStrings(L, out, total, sep, sep_len, first, last)
                                : copyConcatElements(L, out, total, sep, sep_len, first, last);
    if (!copied) {
        lua_settop(L, top);
        concatThroughBuffer(L, sep, sep_len, first, last);
        return 1;
    }
    lua_pushlstring(L, out, total);
    return 1;
}

int tableForeach(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -3);  // key
        lua_pushvalue(L, -3);  // value
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 2);  // the result and the value; the key stays for lua_next
    }
    return 0;
}

int tableForeachi(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = listLength(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (long long i = 1; i <= n; i++) {
        lua_pushvalue(L, 2);
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_rawgeti(L, 1, static_cast<int>(i));
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

int tableGetn(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, listLength(L, 1));
    return 1;
}

int tableSetn(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    return luaL_error(L, "'setn' is obsolete");
}

int tableMaxn(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number max = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);  // the value
        if (lua_type(L, -1) == LUA_TNUMBER) {
            lua_Number v = lua_tonumber(L, -1);
            if (v > max)
                max = v;
        }
    }
    lua_pushnumber(L, max);
    return 1;
}

int tableInsert(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int nargs = lua_gettop(L);
    if (nargs == 2) {
        listAppend(L);  // at the first free position
        return 0;
    }
    if (nargs != 3)
        return luaL_error(L, "wrong number of arguments to 'insert'");
    long long end = static_cast<long long>(listLength(L, 1)) + 1;  // first free position
    int pos = luaL_checkint(L, 2);
    if (pos > end)
        end = pos;  // a position beyond the end moves nothing
    // Shift t[pos..end-1] up by one; the counter is 64-bit so pos near the int limits is safe.
    if (!listMoveInArray(L, pos, pos + 1, end - pos)) {
        for (long long k = end; k > pos; k--) {
            lua_rawgeti(L, 1, static_cast<int>(k - 1));
            lua_rawseti(L, 1, static_cast<int>(k));
        }
    }
    lua_rawseti(L, 1, pos);  // the value is on top
    return 0;
}

int tableRemove(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = listLength(L, 1);
    int pos = luaL_optint(L, 2, n);
    if (!(1 <= pos && pos <= n))
        return 0;
    lua_rawgeti(L, 1, pos);  // the result
    if (!listMoveInArray(L, pos + 1, pos, n - pos)) {
        for (; pos < n; pos++) {
            lua_rawgeti(L, 1, pos + 1);
            lua_rawseti(L, 1, pos);
        }
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
    return 1;
}

int tableSort(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = listLength(L, 1);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    sortList(L, n);
    return 0;
}

const luaL_Reg kTableFunctions[] = {
    {"concat", tableConcat}, {"foreach", tableForeach}, {"foreachi", tableForeachi},
    {"getn", tableGetn},     {"maxn", tableMaxn},       {"insert", tableInsert},
    {"remove", tableRemove}, {"setn", tableSetn},       {"sort", tableSort},
    {NULL, NULL},
};

}  // namespace

// Opens the table library into the global table "table"; returns it.
LUALIB_API int luaopen_table(lua_State *L) {
    luaL_register(L, "table", kTableFunctions);
    return 1;
}
