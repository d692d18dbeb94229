// engine/auxlib.cpp: the auxiliary library: argument checkers and their uniform messages,
// errors with a position prefix, named metatables, module registration, string buffers,
// references, chunk loading from files and memory, and a state with the standard allocator.
// Written against the public embedding interface, except that the argument checks read a
// present argument of the expected type inline (engine/arguments.h) before asking the interface
// and that a metafield is read from the metatable directly; the library list lives in
// lib/init.cpp.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/allocator.h"
#include "engine/arguments.h"
#include "engine/playpen.h"
#include "runtime/string.h"
#include "runtime/table.h"

namespace {

// Makes a stack index independent of later pushes; pseudo-indices stay as they are.
int absoluteIndex(lua_State *L, int idx) {
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(L) + idx + 1;
}

int raiseTypeTag(lua_State *L, int narg, int tag) {
    return luaL_typerror(L, narg, lua_typename(L, tag));
}

// ---- Buffers ----

// Pieces are merged as soon as ten of them would sit on the stack, or earlier when a
// piece is longer than the one below it: lengths never grow towards the top.
constexpr int kMaxBufferPieces = 10;

size_t bufferFill(const luaL_Buffer *B) {
    return static_cast<size_t>(B->pos - B->chunk);
}

size_t bufferFree(const luaL_Buffer *B) {
    return LUAL_BUFFERSIZE - bufferFill(B);
}

// Pushes the filled part of the block as a new piece; 1 when there was something to push.
int bufferEmptyBlock(luaL_Buffer *B) {
    size_t n = bufferFill(B);
    if (n == 0)
        return 0;
    lua_pushlstring(B->L, B->chunk, n);
    B->pos = B->chunk;
    B->pieces++;
    return 1;
}

void bufferMergePieces(luaL_Buffer *B) {
    if (B->pieces <= 1)
        return;
    lua_State *L = B->L;
    int toget = 1;
    size_t toplen = lua_objlen(L, -1);
    do {
        size_t l = lua_objlen(L, -(toget + 1));
        if (B->pieces - toget + 1 >= kMaxBufferPieces || toplen > l) {
            toplen += l;
            toget++;
        } else {
            break;
        }
    } while (toget < B->pieces);
    lua_concat(L, toget);
    B->pieces = B->pieces - toget + 1;
}

// ---- Loaders ----

// State of the file reader. The stream is closed when the reader goes away, unless it is
// the standard input, so that no error path can leak it.
struct FileReaderState {
    int extra_line = 0;  // hand out one "\n" first (the skipped '#' line keeps its number)
    FILE *file = nullptr;
    int read_errno = 0;  // errno of the failed read, kept across the compilation
    char block[LUAL_BUFFERSIZE];

    ~FileReaderState() {
        if (file != nullptr && file != stdin)
            fclose(file);
    }
};

const char *readFileBlock(lua_State *, void *ud, size_t *size) {
    FileReaderState *state = static_cast<FileReaderState *>(ud);
    if (state->extra_line) {
        state->extra_line = 0;
        *size = 1;
        return "\n";
    }
    if (feof(state->file)) {
        *size = 0;
        return nullptr;
    }
    *size = fread(state->block, 1, sizeof(state->block), state->file);
    if (*size == 0 && ferror(state->file))
        state->read_errno = errno;
    return *size > 0 ? state->block : nullptr;
}

// Pushes "cannot <what> <file>: <reason>", removes the chunk name and returns LUA_ERRFILE.
int raiseFileError(lua_State *L, const char *what, int fnameindex) {
    const char *reason = strerror(errno);
    const char *filename = lua_tostring(L, fnameindex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, filename, reason);
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
}

struct BufferReaderState {
    const char *bytes;  // not yet handed out
    size_t size;        // bytes not yet handed out
};

const char *readWholeBuffer(lua_State *, void *ud, size_t *size) {
    BufferReaderState *state = static_cast<BufferReaderState *>(ud);
    if (state->size == 0) {
        *size = 0;
        return nullptr;
    }
    *size = state->size;
    state->size = 0;
    return state->bytes;
}

// ---- State ----

int standardPanic(lua_State *L) {
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    return 0;
}

}  // namespace

// ---- Errors and argument checks ----

LUALIB_API void luaL_where(lua_State *L, int level) {
    lua_Debug ar;
    if (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushliteral(L, "");
}

LUALIB_API int luaL_error(lua_State *L, const char *fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    lua_concat(L, 2);
    return lua_error(L);
}

LUALIB_API int luaL_argerror(lua_State *L, int narg, const char *extramsg) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar))
        return luaL_error(L, "bad argument #%d (%s)", narg, extramsg);
    lua_getinfo(L, "n", &ar);
    const char *name = ar.name != nullptr ? ar.name : "?";
    if (ar.namewhat != nullptr && strcmp(ar.namewhat, "method") == 0) {
        narg--;  // the object itself is not counted in a method call
        if (narg == 0)
            return luaL_error(L, "calling '%s' on bad self (%s)", name, extramsg);
    }
    return luaL_error(L, "bad argument #%d to '%s' (%s)", narg, name, extramsg);
}

LUALIB_API int luaL_typerror(lua_State *L, int narg, const char *tname) {
    const char *msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    return luaL_argerror(L, narg, msg);
}

LUALIB_API void luaL_checkstack(lua_State *L, int sz, const char *msg) {
    if (!lua_checkstack(L, sz))
        luaL_error(L, "stack overflow (%s)", msg);
}

// The checks below take a present argument of the expected type inline (an absent one too
// where it has a default); everything else, conversions and errors included, goes through the
// interface in a helper of its own, so that the common case needs no stack frame.
namespace {

[[gnu::noinline]] void checkTypeSlow(lua_State *L, int narg, int t) {
    if (lua_type(L, narg) != t)
        raiseTypeTag(L, narg, t);
}

[[gnu::noinline]] const char *checkStringSlow(lua_State *L, int narg, size_t *len) {
    const char *s = lua_tolstring(L, narg, len);
    if (s == nullptr)
        raiseTypeTag(L, narg, LUA_TSTRING);
    return s;
}

[[gnu::noinline]] lua_Number checkNumberSlow(lua_State *L, int narg) {
    lua_Number d = lua_tonumber(L, narg);
    if (d == 0 && !lua_isnumber(L, narg))
        raiseTypeTag(L, narg, LUA_TNUMBER);
    return d;
}

[[gnu::noinline]] lua_Number optNumberSlow(lua_State *L, int narg, lua_Number def) {
    return lua_isnoneornil(L, narg) ? def : checkNumberSlow(L, narg);
}

[[gnu::noinline]] lua_Integer checkIntegerSlow(lua_State *L, int narg) {
    lua_Integer d = lua_tointeger(L, narg);
    if (d == 0 && !lua_isnumber(L, narg))
        raiseTypeTag(L, narg, LUA_TNUMBER);
    return d;
}

[[gnu::noinline]] lua_Integer optIntegerSlow(lua_State *L, int narg, lua_Integer def) {
    return lua_isnoneornil(L, narg) ? def : checkIntegerSlow(L, narg);
}

}  // namespace

LUALIB_API void luaL_checktype(lua_State *L, int narg, int t) {
    if (presentArgument(L, narg)->tag != t)
        checkTypeSlow(L, narg, t);
}

LUALIB_API void luaL_checkany(lua_State *L, int narg) {
    if (presentArgument(L, narg) == &kUnresolvedArgument && lua_type(L, narg) == LUA_TNONE)
        luaL_argerror(L, narg, "value expected");
}

LUALIB_API const char *luaL_checklstring(lua_State *L, int narg, size_t *len) {
    const Value *o = presentArgument(L, narg);
    if (!isString(o))
        return checkStringSlow(L, narg, len);
    if (len != nullptr)
        *len = asString(o)->len;
    return stringText(asString(o));
}

LUALIB_API const char *luaL_optlstring(lua_State *L, int narg, const char *def, size_t *len) {
    if (absentArgument(L, narg) || lua_isnoneornil(L, narg)) {
        if (len != nullptr)
            *len = def != nullptr ? strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

LUALIB_API lua_Number luaL_checknumber(lua_State *L, int narg) {
    const Value *o = presentArgument(L, narg);
    if (!isNumber(o))
        return checkNumberSlow(L, narg);
    return o->payload.n;
}

LUALIB_API lua_Number luaL_optnumber(lua_State *L, int narg, lua_Number def) {
    const Value *o = presentArgument(L, narg);
    if (isNumber(o))
        return o->payload.n;
    return absentArgument(L, narg) ? def : optNumberSlow(L, narg, def);
}

LUALIB_API lua_Integer luaL_checkinteger(lua_State *L, int narg) {
    const Value *o = presentArgument(L, narg);
    if (!isNumber(o))
        return checkIntegerSlow(L, narg);
    return roundToInteger(o->payload.n);
}

LUALIB_API lua_Integer luaL_optinteger(lua_State *L, int narg, lua_Integer def) {
    const Value *o = presentArgument(L, narg);
    if (isNumber(o))
        return roundToInteger(o->payload.n);
    return absentArgument(L, narg) ? def : optIntegerSlow(L, narg, def);
}

LUALIB_API int luaL_checkoption(lua_State *L, int narg, const char *def, const char *const lst[]) {
    const char *name = def != nullptr ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i] != nullptr; i++) {
        if (strcmp(lst[i], name) == 0)
            return i;
    }
    return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

// ---- Metatables ----

LUALIB_API int luaL_newmetatable(lua_State *L, const char *tname) {
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    if (!lua_isnil(L, -1))
        return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

LUALIB_API void *luaL_checkudata(lua_State *L, int ud, const char *tname) {
    const Value *o = presentArgument(L, ud);
    if (o->tag == LUA_TUSERDATA && asUserdata(o)->metatable != nullptr) {
        // A full userdata with a metatable, read inline: only the registered metatable's
        // lookup goes through the interface (which may move the stack).
        lua_getfield(L, LUA_REGISTRYINDEX, tname);
        UserdataObject *u = asUserdata(presentArgument(L, ud));
        const Value *registered = L->top - 1;
        const bool same = isTable(registered) && asTable(registered) == u->metatable;
        lua_pop(L, 1);
        if (same)
            return userdataPayload(u);
        luaL_typerror(L, ud, tname);
        return nullptr;
    }
    int top = lua_gettop(L);
    // Only full userdata: a light userdata given the same metatable (all of them share one) is
    // not a payload of the expected kind, and callers would read through its raw pointer.
    void *p = lua_type(L, ud) == LUA_TUSERDATA ? lua_touserdata(L, ud) : nullptr;
    if (p != nullptr && lua_getmetatable(L, ud)) {
        lua_getfield(L, LUA_REGISTRYINDEX, tname);
        if (lua_rawequal(L, -1, -2)) {
            lua_pop(L, 2);
            return p;
        }
    }
    // Drop what was pushed so that a relative index still names the argument.
    lua_settop(L, top);
    luaL_typerror(L, ud, tname);
    return nullptr;
}

LUALIB_API int luaL_getmetafield(lua_State *L, int obj, const char *e) {
    if (!lua_getmetatable(L, obj))
        return 0;
    // The raw field, looked up with the name's interned string, which exists already when some
    // table has the name as a key: no string is made for each call, as pushing the name would.
    const Value *field = tableGetStr(asTable(L->top - 1), stringInternC(L, e));
    if (isNil(field)) {
        lua_pop(L, 1);
        return 0;
    }
    L->top[-1] = *field;
    return 1;
}

LUALIB_API int luaL_callmeta(lua_State *L, int obj, const char *e) {
    obj = absoluteIndex(L, obj);
    if (!luaL_getmetafield(L, obj, e))
        return 0;
    lua_pushvalue(L, obj);
    lua_call(L, 1, 1);
    return 1;
}

// ---- Registration ----

LUALIB_API const char *luaL_findpath(lua_State *L, int idx, const char *fname, int szhint) {
    const char *end;
    lua_pushvalue(L, idx);
    do {
        end = strchr(fname, '.');
        if (end == nullptr)
            end = fname + strlen(fname);
        size_t partlen = static_cast<size_t>(end - fname);
        lua_pushlstring(L, fname, partlen);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_createtable(L, 0, *end == '.' ? 1 : szhint);
            lua_pushlstring(L, fname, partlen);
            lua_pushvalue(L, -2);
            lua_settable(L, -4);
        } else if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            return fname;
        }
        lua_remove(L, -2);
        fname = end + 1;
    } while (*end == '.');
    return nullptr;
}

LUALIB_API void luaL_openlib(lua_State *L, const char *libname, const luaL_Reg *l, int nup) {
    if (libname != nullptr) {
        int size = 0;
        for (const luaL_Reg *r = l; r->name != nullptr; r++)
            size++;
        luaL_findpath(L, LUA_REGISTRYINDEX, "_LOADED", 1);
        lua_getfield(L, -1, libname);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            if (luaL_findpath(L, LUA_GLOBALSINDEX, libname, size) != nullptr)
                luaL_error(L, "name conflict for module '%s'", libname);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, libname);
        }
        lua_remove(L, -2);
        lua_insert(L, -(nup + 1));
    }
    for (; l->name != nullptr; l++) {
        for (int i = 0; i < nup; i++)
            lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
}

LUALIB_API void luaL_register(lua_State *L, const char *libname, const luaL_Reg *l) {
    luaL_openlib(L, libname, l, 0);
}

LUALIB_API const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r) {
    size_t plen = strlen(p);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char *wild;
    // An empty pattern would match everywhere without advancing: the text stays as it is.
    while (plen > 0 && (wild = strstr(s, p)) != nullptr) {
        luaL_addlstring(&b, s, static_cast<size_t>(wild - s));
        luaL_addstring(&b, r);
        s = wild + plen;
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    return lua_tostring(L, -1);
}

// ---- Buffers ----

LUALIB_API void luaL_buffinit(lua_State *L, luaL_Buffer *B) {
    B->L = L;
    B->pos = B->chunk;
    B->pieces = 0;
}

LUALIB_API char *luaL_prepbuffer(luaL_Buffer *B) {
    if (bufferEmptyBlock(B))
        bufferMergePieces(B);
    return B->chunk;
}

LUALIB_API void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) {
    if (l <= bufferFree(B)) {  // the usual case: the bytes fit in the block
        memcpy(B->pos, s, l);
        B->pos += l;
        return;
    }
    // The same as adding the bytes one by one with luaL_addchar, a block at a time.
    while (l > 0) {
        if (bufferFree(B) == 0)
            luaL_prepbuffer(B);
        size_t n = bufferFree(B) < l ? bufferFree(B) : l;
        memcpy(B->pos, s, n);
        B->pos += n;
        s += n;
        l -= n;
    }
}

LUALIB_API void luaL_addstring(luaL_Buffer *B, const char *s) {
    luaL_addlstring(B, s, strlen(s));
}

LUALIB_API void luaL_addvalue(luaL_Buffer *B) {
    lua_State *L = B->L;
    size_t vl;
    const char *s = lua_tolstring(L, -1, &vl);
    if (vl <= bufferFree(B)) {
        memcpy(B->pos, s, vl);
        B->pos += vl;
        lua_pop(L, 1);
    } else {
        if (bufferEmptyBlock(B))
            lua_insert(L, -2);  // the new piece goes below the value
        B->pieces++;
        bufferMergePieces(B);
    }
}

LUALIB_API void luaL_pushresult(luaL_Buffer *B) {
    bufferEmptyBlock(B);
    if (B->pieces != 1)  // one piece is the result already
        lua_concat(B->L, B->pieces);
    B->pieces = 1;
}

// ---- References ----

LUALIB_API int luaL_ref(lua_State *L, int t) {
    t = absoluteIndex(L, t);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    lua_rawgeti(L, t, 0);
    int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (ref != 0) {
        lua_rawgeti(L, t, ref);  // the next free reference moves to the head of the list
        lua_rawseti(L, t, 0);
    } else {
        ref = static_cast<int>(lua_objlen(L, t)) + 1;
    }
    lua_rawseti(L, t, ref);
    return ref;
}

LUALIB_API void luaL_unref(lua_State *L, int t, int ref) {
    if (ref < 0)
        return;
    t = absoluteIndex(L, t);
    lua_rawgeti(L, t, 0);
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, 0);
}

// ---- Loading ----

LUALIB_API int luaL_loadfile(lua_State *L, const char *filename) {
    FileReaderState state;
    int fnameindex = lua_gettop(L) + 1;
    if (filename == nullptr) {
        lua_pushliteral(L, "=stdin");
        state.file = stdin;
    } else {
        lua_pushfstring(L, "@%s", filename);
        state.file = fopen(filename, "r");
        if (state.file == nullptr)
            return raiseFileError(L, "open", fnameindex);
    }
    int c = getc(state.file);
    if (c == '#') {
        // A first line such as "#!/usr/bin/env ..." is skipped; an empty line stands in
        // for it so that the rest keeps its line numbers.
        state.extra_line = 1;
        while ((c = getc(state.file)) != EOF && c != '\n') {
        }
        if (c == '\n')
            c = getc(state.file);
    }
    if (c == LUA_SIGNATURE[0] && filename != nullptr) {
        // A precompiled chunk: read it again in binary mode.
        FILE *reopened = freopen(filename, "rb", state.file);
        if (reopened == nullptr) {
            state.file = nullptr;  // freopen closed the stream already
            return raiseFileError(L, "reopen", fnameindex);
        }
        state.file = reopened;
        while ((c = getc(state.file)) != EOF && c != LUA_SIGNATURE[0]) {
        }
        state.extra_line = 0;
    }
    ungetc(c, state.file);
    int status = lua_load(L, readFileBlock, &state, lua_tostring(L, -1));
    int read_error = ferror(state.file);
    if (state.file != stdin)
        fclose(state.file);
    state.file = nullptr;
    if (read_error) {
        lua_settop(L, fnameindex);
        if (state.read_errno != 0)
            errno = state.read_errno;  // the reason of the failed read, not of the close
        return raiseFileError(L, "read", fnameindex);
    }
    lua_remove(L, fnameindex);
    return status;
}

LUALIB_API int luaL_loadbuffer(lua_State *L, const char *buff, size_t sz, const char *name) {
    BufferReaderState state{buff, sz};
    return lua_load(L, readWholeBuffer, &state, name);
}

LUALIB_API int luaL_loadstring(lua_State *L, const char *s) {
    return luaL_loadbuffer(L, s, strlen(s), s);
}

// ---- State ----

LUALIB_API lua_State *luaL_newstate(void) {
    lua_State *L = lua_newstate(standardAllocate, nullptr);
    if (L != nullptr)
        lua_atpanic(L, standardPanic);
    return L;
}
