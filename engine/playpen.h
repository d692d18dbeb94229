/* engine/playpen.h: the one public header for programs and native modules that embed the
 * Playpen interpreter. It declares the embedding interface (lua_*), the debug interface and
 * the auxiliary library (luaL_*). Usable from C and C++; nothing internal leaks through it.
 *
 * Errors raised by the engine unwind with C++ exceptions. Native modules written in C must be
 * compiled with -fexceptions (GCC, Clang) so that an error can pass through their frames. */
#ifndef PLAYPEN_H
#define PLAYPEN_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
#define LUA_API extern "C"
#else
#define LUA_API extern
#endif
#define LUALIB_API LUA_API

#define LUA_VERSION "Lua 5.1"
#define LUA_RELEASE "Lua 5.1"
#define LUA_VERSION_NUM 501
#define LUA_COPYRIGHT "Playpen interpreter"
#define LUA_AUTHORS "the Playpen team"

/* Mark for precompiled code (the first bytes of a precompiled chunk). */
#define LUA_SIGNATURE "\033Lua"

/* Option for all results in lua_call/lua_pcall. */
#define LUA_MULTRET (-1)

/* Pseudo-indices. */
#define LUA_REGISTRYINDEX (-10000)
#define LUA_ENVIRONINDEX (-10001)
#define LUA_GLOBALSINDEX (-10002)
#define lua_upvalueindex(i) (LUA_GLOBALSINDEX - (i))

/* Thread status; 0 is OK. */
#define LUA_YIELD 1
#define LUA_ERRRUN 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
#define LUA_ERRERR 5

typedef struct lua_State lua_State;

typedef int (*lua_CFunction)(lua_State *L);

/* Reads the next piece of a chunk: returns a block and its size in *size, or NULL at the end. */
typedef const char *(*lua_Reader)(lua_State *L, void *ud, size_t *size);
/* Receives one piece of a dumped chunk; a non-zero result stops the dump. */
typedef int (*lua_Writer)(lua_State *L, const void *p, size_t sz, void *ud);
/* Memory function: nsize 0 frees ptr (result ignored); otherwise returns the resized block or
 * NULL on failure. osize is the exact old size (0 for a new block). */
typedef void *(*lua_Alloc)(void *ud, void *ptr, size_t osize, size_t nsize);

/* Basic types. */
#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7
#define LUA_TTHREAD 8

/* Free slots guaranteed to a native function. */
#define LUA_MINSTACK 20

typedef double lua_Number;
typedef int lua_Integer; /* 32 bits on every build */

/* ---- State manipulation ---- */

/* Creates an interpreter with the given memory function; NULL when memory runs out. */
LUA_API lua_State *lua_newstate(lua_Alloc f, void *ud);
/* Runs every pending finalizer and frees the whole interpreter (any thread of it may be given). */
LUA_API void lua_close(lua_State *L);
/* Pushes and returns a new thread sharing L's globals. May raise a memory error. */
LUA_API lua_State *lua_newthread(lua_State *L);
/* Sets the panic function; returns the previous one. */
LUA_API lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf);
/* Copies from's nested native-call depth into to (before resuming a coroutine). */
LUA_API void lua_copydepth(lua_State *from, lua_State *to);

/* ---- Basic stack manipulation ---- */

/* Number of values in the running function's stack frame. */
LUA_API int lua_gettop(lua_State *L);
/* Sets the top: fills with nil when growing, drops values when shrinking. */
LUA_API void lua_settop(lua_State *L, int idx);
/* Pushes a copy of the value at idx. */
LUA_API void lua_pushvalue(lua_State *L, int idx);
/* Removes the value at idx, shifting the values above it down. */
LUA_API void lua_remove(lua_State *L, int idx);
/* Moves the top value into idx, shifting the values above it up. */
LUA_API void lua_insert(lua_State *L, int idx);
/* Pops the top value into idx. Raises "no calling environment" for LUA_ENVIRONINDEX outside a
 * function. */
LUA_API void lua_replace(lua_State *L, int idx);
/* Secures n more free slots; 0 when the stack cannot grow that far (8000 slots). */
LUA_API int lua_checkstack(lua_State *L, int sz);
/* Pops n values from `from` and pushes them on `to`. */
LUA_API void lua_xmove(lua_State *from, lua_State *to, int n);

/* ---- Access functions (stack -> native) ---- */

LUA_API int lua_isnumber(lua_State *L, int idx);
LUA_API int lua_isstring(lua_State *L, int idx);
LUA_API int lua_iscfunction(lua_State *L, int idx);
LUA_API int lua_isuserdata(lua_State *L, int idx);
/* Type tag of the value at idx, LUA_TNONE for an unacceptable index. */
LUA_API int lua_type(lua_State *L, int idx);
/* Name of a type tag ("no value" for LUA_TNONE). The text is static. */
LUA_API const char *lua_typename(lua_State *L, int tp);

/* Equality with "__eq"; 0 for an absent index. May raise from a metamethod. */
LUA_API int lua_equal(lua_State *L, int idx1, int idx2);
/* Raw equality; 0 for an absent index. */
LUA_API int lua_rawequal(lua_State *L, int idx1, int idx2);
/* Less-than with "__lt"; 0 for an absent index. May raise. */
LUA_API int lua_lessthan(lua_State *L, int idx1, int idx2);

LUA_API lua_Number lua_tonumber(lua_State *L, int idx);
/* The number rounded to nearest (ties to even), low 32 bits; 0 when not a number. */
LUA_API lua_Integer lua_tointeger(lua_State *L, int idx);
LUA_API int lua_toboolean(lua_State *L, int idx);
/* String form of the value (numbers are converted in place; full userdata may answer through a
 * registered "__strhook"); NULL otherwise. The text belongs to the interpreter and lives as
 * long as the value stays on the stack. */
LUA_API const char *lua_tolstring(lua_State *L, int idx, size_t *len);
/* A string hook: the native string form of the full userdata at idx, with the signature and
 * contract of lua_tolstring. */
typedef const char *(*lua_StrHook)(lua_State *L, int idx, size_t *len);
/* Registers hook as a valid "__strhook": lua_tolstring calls a light userdata found under
 * "__strhook" in a full userdata's metatable only when it is a registered hook, and treats any
 * other pointer as no hook at all (the userdata then has no string form). Registration is
 * process-wide and permanent; registering a hook again does nothing. Up to 64 distinct hooks;
 * beyond that a hook stays unregistered. Pushes and pops nothing; never raises. */
LUA_API void lua_registerstrhook(lua_State *L, lua_StrHook hook);
LUA_API size_t lua_objlen(lua_State *L, int idx);
LUA_API lua_CFunction lua_tocfunction(lua_State *L, int idx);
LUA_API void *lua_touserdata(lua_State *L, int idx);
LUA_API lua_State *lua_tothread(lua_State *L, int idx);
LUA_API const void *lua_topointer(lua_State *L, int idx);

/* ---- Push functions (native -> stack) ---- */

LUA_API void lua_pushnil(lua_State *L);
LUA_API void lua_pushnumber(lua_State *L, lua_Number n);
LUA_API void lua_pushinteger(lua_State *L, lua_Integer n);
/* Pushes the interned copy of n bytes. May raise a memory error. */
LUA_API void lua_pushlstring(lua_State *L, const char *s, size_t l);
/* NULL pushes nil. */
LUA_API void lua_pushstring(lua_State *L, const char *s);
/* Pushes a formatted string (%% %s %d %f %c %p) and returns its text. */
LUA_API const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp);
LUA_API const char *lua_pushfstring(lua_State *L, const char *fmt, ...);
/* Pops n values as upvalues and pushes a native closure of fn. */
LUA_API void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n);
LUA_API void lua_pushboolean(lua_State *L, int b);
LUA_API void lua_pushlightuserdata(lua_State *L, void *p);
/* Pushes L itself; returns 1 when L is the main thread. */
LUA_API int lua_pushthread(lua_State *L);
/* Pushes the full userdata whose payload starts at p (p must come from lua_newuserdata or
 * lua_touserdata of a live full userdata). */
LUA_API void lua_pushfulluserdata(lua_State *L, void *p);

/* ---- Get functions (Lua -> stack) ---- */

/* Replaces the key on top with t[key] (metamethods apply). */
LUA_API void lua_gettable(lua_State *L, int idx);
/* Pushes t[k] (metamethods apply). */
LUA_API void lua_getfield(lua_State *L, int idx, const char *k);
/* Replaces the key on top with the raw t[key]; idx must hold a table. */
LUA_API void lua_rawget(lua_State *L, int idx);
/* Pushes the raw t[n]; idx must hold a table. */
LUA_API void lua_rawgeti(lua_State *L, int idx, int n);
/* Pushes a new table with room for narr array items and nrec other entries. */
LUA_API void lua_createtable(lua_State *L, int narr, int nrec);
/* Pushes a new full userdata of sz bytes and returns its payload address. */
LUA_API void *lua_newuserdata(lua_State *L, size_t sz);
/* Pushes the metatable of the value and returns 1, or pushes nothing and returns 0. */
LUA_API int lua_getmetatable(lua_State *L, int objindex);
/* Pushes the environment of a function, userdata or thread (nil for other values). */
LUA_API void lua_getfenv(lua_State *L, int idx);

/* ---- Set functions (stack -> Lua) ---- */

/* t[k] = v with k and v on top (metamethods apply, "__usedindex" included); pops both. */
LUA_API void lua_settable(lua_State *L, int idx);
/* t[k] = top value (metamethods apply); pops it. */
LUA_API void lua_setfield(lua_State *L, int idx, const char *k);
/* Raw t[k] = v; pops both; idx must hold a table. */
LUA_API void lua_rawset(lua_State *L, int idx);
/* Raw t[n] = top value; pops it; idx must hold a table. */
LUA_API void lua_rawseti(lua_State *L, int idx, int n);
/* Pops a table (or nil) and makes it the metatable of the value; returns 1. */
LUA_API int lua_setmetatable(lua_State *L, int objindex);
/* Pops a table and makes it the environment of a function, userdata or thread; 0 for other
 * values. */
LUA_API int lua_setfenv(lua_State *L, int idx);

/* ---- Load and call ---- */

/* Calls the function below the nargs arguments on top; unprotected. */
LUA_API void lua_call(lua_State *L, int nargs, int nresults);
/* Protected call; errfunc is the stack index of a message handler or 0. Returns the status;
 * on error the error value replaces the function and its arguments. */
LUA_API int lua_pcall(lua_State *L, int nargs, int nresults, int errfunc);
/* Calls func(ud) in protected mode; on error the error value is left on top. */
LUA_API int lua_cpcall(lua_State *L, lua_CFunction func, void *ud);
/* Compiles a chunk (source or precompiled) and pushes it as a function, or pushes the error
 * message. Returns 0, LUA_ERRSYNTAX or LUA_ERRMEM. */
LUA_API int lua_load(lua_State *L, lua_Reader reader, void *dt, const char *chunkname);
/* Writes the function on top as a precompiled chunk; 1 when it is not a script function. */
LUA_API int lua_dump(lua_State *L, lua_Writer writer, void *data);

/* ---- Coroutine functions ---- */

/* Returned by a native function to yield nresults values. */
LUA_API int lua_yield(lua_State *L, int nresults);
/* Starts or continues the coroutine L with narg arguments on its stack; returns the status. */
LUA_API int lua_resume(lua_State *L, int narg);
LUA_API int lua_status(lua_State *L);

/* ---- Garbage-collection function and options ---- */

#define LUA_GCSTOP 0
#define LUA_GCRESTART 1
#define LUA_GCCOLLECT 2
#define LUA_GCCOUNT 3
#define LUA_GCCOUNTB 4
#define LUA_GCSTEP 5
#define LUA_GCSETPAUSE 6
#define LUA_GCSETSTEPMUL 7

LUA_API int lua_gc(lua_State *L, int what, int data);

/* ---- Miscellaneous functions ---- */

/* Raises the value on top as an error; never returns. */
LUA_API int lua_error(lua_State *L);
/* Pops a key and pushes the next key and value of the table at idx; 0 at the end. */
LUA_API int lua_next(lua_State *L, int idx);
/* Concatenates the n values on top ("__concat" applies). */
LUA_API void lua_concat(lua_State *L, int n);
LUA_API lua_Alloc lua_getallocf(lua_State *L, void **ud);
LUA_API void lua_setallocf(lua_State *L, lua_Alloc f, void *ud);

/* ---- Some useful macros ---- */

#define lua_pop(L, n) lua_settop(L, -(n)-1)
#define lua_newtable(L) lua_createtable(L, 0, 0)
#define lua_register(L, n, f) (lua_pushcfunction(L, (f)), lua_setglobal(L, (n)))
#define lua_pushcfunction(L, f) lua_pushcclosure(L, (f), 0)
#define lua_strlen(L, i) lua_objlen(L, (i))
#define lua_isfunction(L, n) (lua_type(L, (n)) == LUA_TFUNCTION)
#define lua_istable(L, n) (lua_type(L, (n)) == LUA_TTABLE)
#define lua_islightuserdata(L, n) (lua_type(L, (n)) == LUA_TLIGHTUSERDATA)
#define lua_isnil(L, n) (lua_type(L, (n)) == LUA_TNIL)
#define lua_isboolean(L, n) (lua_type(L, (n)) == LUA_TBOOLEAN)
#define lua_isthread(L, n) (lua_type(L, (n)) == LUA_TTHREAD)
#define lua_isnone(L, n) (lua_type(L, (n)) == LUA_TNONE)
#define lua_isnoneornil(L, n) (lua_type(L, (n)) <= 0)
#define lua_pushliteral(L, s) lua_pushlstring(L, "" s, (sizeof(s) / sizeof(char)) - 1)
#define lua_setglobal(L, s) lua_setfield(L, LUA_GLOBALSINDEX, (s))
#define lua_getglobal(L, s) lua_getfield(L, LUA_GLOBALSINDEX, (s))
#define lua_tostring(L, i) lua_tolstring(L, (i), NULL)

#define lua_open() luaL_newstate()
#define lua_getregistry(L) lua_pushvalue(L, LUA_REGISTRYINDEX)
#define lua_getgccount(L) lua_gc(L, LUA_GCCOUNT, 0)
#define lua_Chunkreader lua_Reader
#define lua_Chunkwriter lua_Writer

/* ---- Debug interface ---- */

#define LUA_HOOKCALL 0
#define LUA_HOOKRET 1
#define LUA_HOOKLINE 2
#define LUA_HOOKCOUNT 3
#define LUA_HOOKTAILRET 4

#define LUA_MASKCALL (1 << LUA_HOOKCALL)
#define LUA_MASKRET (1 << LUA_HOOKRET)
#define LUA_MASKLINE (1 << LUA_HOOKLINE)
#define LUA_MASKCOUNT (1 << LUA_HOOKCOUNT)

#define LUA_IDSIZE 60

typedef struct lua_Debug lua_Debug;
typedef void (*lua_Hook)(lua_State *L, lua_Debug *ar);

struct lua_Debug {
    int event;
    const char *name;           /* (n) */
    const char *namewhat;       /* (n) "global", "local", "field", "method", "upvalue" or "" */
    const char *what;           /* (S) "Lua", "C", "main", "tail" */
    const char *source;         /* (S) */
    int currentline;            /* (l) */
    int nups;                   /* (u) number of upvalues */
    int linedefined;            /* (S) */
    int lastlinedefined;        /* (S) */
    char short_src[LUA_IDSIZE]; /* (S) */
    int i_ci;                   /* private: index of the active frame */
};

/* Fills the frame record of the function at the given level; 0 when there is none. */
LUA_API int lua_getstack(lua_State *L, int level, lua_Debug *ar);
/* Fills ar with the information that `what` asks for; 0 on an invalid option. */
LUA_API int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar);
/* Pushes local n of the frame and returns its name, or NULL (pushing nothing). */
LUA_API const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n);
/* Pops a value into local n of the frame and returns its name, or NULL. */
LUA_API const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n);
/* Pushes upvalue n of the function at funcindex and returns its name, or NULL. */
LUA_API const char *lua_getupvalue(lua_State *L, int funcindex, int n);
/* Pops a value into upvalue n of the function at funcindex and returns its name, or NULL. */
LUA_API const char *lua_setupvalue(lua_State *L, int funcindex, int n);
LUA_API int lua_sethook(lua_State *L, lua_Hook func, int mask, int count);
LUA_API lua_Hook lua_gethook(lua_State *L);
LUA_API int lua_gethookmask(lua_State *L);
LUA_API int lua_gethookcount(lua_State *L);
/* Counts steps units of work that a long-running native function did without running script
 * code, so that a count hook (and with it an interrupt installed as one) reaches a thread
 * stuck in such a function. Without a count hook, or while a hook runs, nothing happens.
 * Otherwise the hook's countdown goes down by steps (each step counts as one instruction);
 * when it reaches 0 or less it restarts at the hook's count and the count hook is called once
 * (event LUA_HOOKCOUNT, currentline -1, the native function as the running function). An
 * error raised by the hook propagates from here; a hook that tries to yield raises the
 * yield-across-boundary error instead. Pushes and pops nothing. */
LUA_API void lua_countsteps(lua_State *L, int steps);

/* ---- Auxiliary library ---- */

/* Extra error code for luaL_load. */
#define LUA_ERRFILE (LUA_ERRERR + 1)

/* Predefined references. */
#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)

typedef struct luaL_Reg {
    const char *name;
    lua_CFunction func;
} luaL_Reg;

/* Registers the functions of l (ending with {NULL, NULL}) into the table libname (found or
 * created as a global and in registry._LOADED), or into the table on top when libname is
 * NULL; leaves the table on the stack. */
LUALIB_API void luaL_openlib(lua_State *L, const char *libname, const luaL_Reg *l, int nup);
LUALIB_API void luaL_register(lua_State *L, const char *libname, const luaL_Reg *l);
LUALIB_API int luaL_getmetafield(lua_State *L, int obj, const char *e);
LUALIB_API int luaL_callmeta(lua_State *L, int obj, const char *e);
LUALIB_API int luaL_typerror(lua_State *L, int narg, const char *tname);
LUALIB_API int luaL_argerror(lua_State *L, int numarg, const char *extramsg);
LUALIB_API const char *luaL_checklstring(lua_State *L, int numArg, size_t *l);
LUALIB_API const char *luaL_optlstring(lua_State *L, int numArg, const char *def, size_t *l);
LUALIB_API lua_Number luaL_checknumber(lua_State *L, int numArg);
LUALIB_API lua_Number luaL_optnumber(lua_State *L, int nArg, lua_Number def);
LUALIB_API lua_Integer luaL_checkinteger(lua_State *L, int numArg);
LUALIB_API lua_Integer luaL_optinteger(lua_State *L, int nArg, lua_Integer def);
LUALIB_API void luaL_checkstack(lua_State *L, int sz, const char *msg);
LUALIB_API void luaL_checktype(lua_State *L, int narg, int t);
LUALIB_API void luaL_checkany(lua_State *L, int narg);
LUALIB_API int luaL_newmetatable(lua_State *L, const char *tname);
LUALIB_API void *luaL_checkudata(lua_State *L, int ud, const char *tname);
/* Pushes "chunkname:currentline: " of the function at the level, or "". */
LUALIB_API void luaL_where(lua_State *L, int lvl);
LUALIB_API int luaL_error(lua_State *L, const char *fmt, ...);
LUALIB_API int luaL_checkoption(lua_State *L, int narg, const char *def, const char *const lst[]);
LUALIB_API int luaL_ref(lua_State *L, int t);
LUALIB_API void luaL_unref(lua_State *L, int t, int ref);
LUALIB_API int luaL_loadfile(lua_State *L, const char *filename);
LUALIB_API int luaL_loadbuffer(lua_State *L, const char *buff, size_t sz, const char *name);
LUALIB_API int luaL_loadstring(lua_State *L, const char *s);
/* lua_newstate with the C library's allocator and the standard panic function. */
LUALIB_API lua_State *luaL_newstate(void);
/* Pushes a copy of s with every p replaced by r and returns it. */
LUALIB_API const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r);
/* Walks the dotted name fname from the table at idx, creating missing tables. Returns NULL with
 * the last table pushed, or the part of fname that names a non-table value. */
LUALIB_API const char *luaL_findpath(lua_State *L, int idx, const char *fname, int szhint);
/* Opens every standard library. */
LUALIB_API void luaL_openlibs(lua_State *L);

#define luaL_argcheck(L, cond, numarg, extramsg) \
    ((void)((cond) || luaL_argerror(L, (numarg), (extramsg))))
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), NULL))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), NULL))
#define luaL_checkint(L, n) ((int)luaL_checkinteger(L, (n)))
#define luaL_optint(L, n, d) ((int)luaL_optinteger(L, (n), (d)))
#define luaL_checklong(L, n) ((long)luaL_checkinteger(L, (n)))
#define luaL_optlong(L, n, d) ((long)luaL_optinteger(L, (n), (d)))
#define luaL_typename(L, i) lua_typename(L, lua_type(L, (i)))
#define luaL_dofile(L, fn) (luaL_loadfile(L, fn) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_dostring(L, s) (luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_getmetatable(L, n) (lua_getfield(L, LUA_REGISTRYINDEX, (n)))
#define luaL_opt(L, f, n, d) (lua_isnoneornil(L, (n)) ? (d) : f(L, (n)))

/* String builder: pieces of up to LUAL_BUFFERSIZE bytes kept on the stack and merged. */
#define LUAL_BUFFERSIZE 512

typedef struct luaL_Buffer {
    char *pos;                   /* next free byte of chunk */
    int pieces;                  /* partial strings this buffer keeps on the stack */
    lua_State *L;                /* the thread whose stack holds the pieces */
    char chunk[LUAL_BUFFERSIZE]; /* the block being filled */
} luaL_Buffer;

#define luaL_addchar(B, c) \
    ((void)((B)->pos < ((B)->chunk + LUAL_BUFFERSIZE) || luaL_prepbuffer(B)), (*(B)->pos++ = (char)(c)))
#define luaL_putchar(B, c) luaL_addchar(B, c)
#define luaL_addsize(B, n) ((B)->pos += (n))

LUALIB_API void luaL_buffinit(lua_State *L, luaL_Buffer *B);
LUALIB_API char *luaL_prepbuffer(luaL_Buffer *B);
LUALIB_API void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l);
LUALIB_API void luaL_addstring(luaL_Buffer *B, const char *s);
/* Adds the string or number on top and pops it. */
LUALIB_API void luaL_addvalue(luaL_Buffer *B);
/* Pushes the whole contents as one string. */
LUALIB_API void luaL_pushresult(luaL_Buffer *B);

/* Compatibility with the old reference API. */
#define lua_ref(L, lock) ((lock) ? luaL_ref(L, LUA_REGISTRYINDEX) : \
    (lua_pushstring(L, "unlocked references are obsolete"), lua_error(L), 0))
#define lua_unref(L, ref) luaL_unref(L, LUA_REGISTRYINDEX, (ref))
#define lua_getref(L, ref) lua_rawgeti(L, LUA_REGISTRYINDEX, (ref))
#define luaL_reg luaL_Reg

/* ---- Standard library openers ---- */

#define LUA_COLIBNAME "coroutine"
#define LUA_TABLIBNAME "table"
#define LUA_IOLIBNAME "io"
#define LUA_OSLIBNAME "os"
#define LUA_STRLIBNAME "string"
#define LUA_MATHLIBNAME "math"
#define LUA_DBLIBNAME "debug"
#define LUA_LOADLIBNAME "package"

LUALIB_API int luaopen_base(lua_State *L);
LUALIB_API int luaopen_table(lua_State *L);
LUALIB_API int luaopen_io(lua_State *L);
LUALIB_API int luaopen_os(lua_State *L);
LUALIB_API int luaopen_string(lua_State *L);
LUALIB_API int luaopen_math(lua_State *L);
LUALIB_API int luaopen_debug(lua_State *L);
LUALIB_API int luaopen_package(lua_State *L);

#endif
