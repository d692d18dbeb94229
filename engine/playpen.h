/* engine/playpen.h: the one public header for programs and native modules that embed the
 * Playpen interpreter. It declares the embedding interface (lua_*), the debug interface and
 * the auxiliary library (luaL_*). Usable from C and C++; nothing internal leaks through it.
 *
 * Errors raised by the engine unwind with C++ exceptions. Native modules written in C must be
 * compiled with -fexceptions (GCC, Clang) so that an error can pass through their frames.
 *
 * Conventions of every contract below:
 * - Indices: 1 is the first value of the running function's frame, -1 the top; pseudo-indices
 *   name the registry, the environment, the globals and the upvalues. The interface checks no
 *   arguments: an index beyond the frame where a value is required, or a value of the wrong
 *   type where one kind is required ("idx must hold a table"), is undefined behaviour.
 * - A function that pushes needs a free slot per value: a native function starts with
 *   LUA_MINSTACK of them, lua_checkstack secures more.
 * - "Raises" means a non-local exit to the innermost protected call (lua_pcall, lua_cpcall,
 *   lua_load, lua_resume), or to the panic function when there is none. Every function that
 *   allocates may raise the memory error (status LUA_ERRMEM, message "not enough memory"); every
 *   function that may run a metamethod may raise whatever the metamethod raises.
 * - Returned strings belong to the interpreter and stay valid while their value is reachable
 *   from the stack (or another root). */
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

/* Creates an interpreter whose every allocation goes through f(ud, ...) and returns its main
 * thread, with an empty stack; NULL when f refuses memory while the state is built. */
LUA_API lua_State *lua_newstate(lua_Alloc f, void *ud);
/* Runs every pending finalizer ("__gc"; one that raises is dropped) and frees the whole
 * interpreter; any thread of it may be given, and none may be used afterwards. */
LUA_API void lua_close(lua_State *L);
/* Pushes and returns a new thread sharing L's globals, with a stack of its own. The thread is
 * collected like any value once unreachable. Raises a memory error. */
LUA_API lua_State *lua_newthread(lua_State *L);
/* Sets the function called with the error value on top when an error has no protected call
 * to catch it (the process then ends with status 1); returns the previous one. */
LUA_API lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf);
/* Copies from's nested native-call depth into to (before resuming a coroutine). */
LUA_API void lua_copydepth(lua_State *from, lua_State *to);

/* ---- Basic stack manipulation ---- */

/* Number of values in the running function's frame: the index of the top value (0: empty). */
LUA_API int lua_gettop(lua_State *L);
/* Sets the top: idx >= 0 leaves exactly idx values (new ones nil); idx < 0 keeps the values
 * up to that index (-1: no change, -2: pops one). Growing needs the room (lua_checkstack). */
LUA_API void lua_settop(lua_State *L, int idx);
/* Pushes a copy of the value at idx. */
LUA_API void lua_pushvalue(lua_State *L, int idx);
/* Removes the value at idx (not a pseudo-index), shifting the values above it down. */
LUA_API void lua_remove(lua_State *L, int idx);
/* Moves the top value into idx (not a pseudo-index), shifting the values above it up. */
LUA_API void lua_insert(lua_State *L, int idx);
/* Pops the top value into idx (a pseudo-index too: LUA_ENVIRONINDEX sets the running
 * function's environment, which must then be a table). Raises "no calling environment" for
 * LUA_ENVIRONINDEX outside a function. */
LUA_API void lua_replace(lua_State *L, int idx);
/* Secures sz more free slots and returns 1; returns 0 and changes nothing when the frame would
 * exceed 8000 values. Raises a memory error when the stack cannot grow. */
LUA_API int lua_checkstack(lua_State *L, int sz);
/* Pops n values from `from` and pushes them, in order, on `to` (a thread of the same state);
 * nothing happens when both are the same thread. */
LUA_API void lua_xmove(lua_State *from, lua_State *to, int n);

/* ---- Access functions (stack -> native) ----
 * None of them raises unless noted; an absent index reads as no value. */

/* 1 for a number or a string that converts to one, else 0. */
LUA_API int lua_isnumber(lua_State *L, int idx);
/* 1 for a string or a number (which lua_tolstring can convert), else 0. */
LUA_API int lua_isstring(lua_State *L, int idx);
/* 1 for a native function, else 0. */
LUA_API int lua_iscfunction(lua_State *L, int idx);
/* 1 for a full or a light userdata, else 0. */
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

/* The number, or the value of a string that converts to one; 0 otherwise. */
LUA_API lua_Number lua_tonumber(lua_State *L, int idx);
/* The number rounded to nearest (ties to even), low 32 bits; 0 when not a number. */
LUA_API lua_Integer lua_tointeger(lua_State *L, int idx);
/* 0 for nil, false and an absent index; 1 for every other value. */
LUA_API int lua_toboolean(lua_State *L, int idx);
/* String form of the value (numbers are converted in place; full userdata may answer through a
 * registered "__strhook"); NULL otherwise. Stores the length in *len unless len is NULL. The
 * text is zero-terminated (it may hold zeros before), belongs to the interpreter and lives as
 * long as the value stays on the stack. Converting a number may raise a memory error. */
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
/* Length without metamethods: the bytes of a string, the payload size of a full userdata, a
 * border of a table (as the # operator), the length of a number's string form (the number is
 * converted in place, which may raise a memory error); 0 for other values. */
LUA_API size_t lua_objlen(lua_State *L, int idx);
/* The C function of a native closure; NULL for any other value. */
LUA_API lua_CFunction lua_tocfunction(lua_State *L, int idx);
/* The payload of a full userdata (owned by the interpreter while the userdata lives) or the
 * pointer of a light userdata; NULL for any other value. */
LUA_API void *lua_touserdata(lua_State *L, int idx);
/* The thread, or NULL for any other value. */
LUA_API lua_State *lua_tothread(lua_State *L, int idx);
/* The identity of a table, function, thread or userdata (for printing and hashing only, never
 * to be dereferenced); NULL for other values. */
LUA_API const void *lua_topointer(lua_State *L, int idx);

/* ---- Push functions (native -> stack) ----
 * Each pushes one value. */

LUA_API void lua_pushnil(lua_State *L);
LUA_API void lua_pushnumber(lua_State *L, lua_Number n);
LUA_API void lua_pushinteger(lua_State *L, lua_Integer n);
/* Pushes the interned copy of the l bytes at s (zeros included; s need not outlive the call).
 * Raises a memory error. */
LUA_API void lua_pushlstring(lua_State *L, const char *s, size_t l);
/* Pushes the copy of the zero-terminated s; NULL pushes nil. Raises a memory error. */
LUA_API void lua_pushstring(lua_State *L, const char *s);
/* Pushes the text of fmt with the arguments filled in and returns it. Directives: %% a percent
 * sign, %s a zero-terminated string ("(null)" for NULL), %d an int, %f a lua_Number (as numbers
 * print), %c an int as one byte (zero adds nothing), %p a pointer; any other directive is
 * copied as it stands. Raises a memory error. */
LUA_API const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp);
LUA_API const char *lua_pushfstring(lua_State *L, const char *fmt, ...);
/* Pops n values (0 to 255) and pushes a native closure of fn with them as its upvalues
 * (lua_upvalueindex(1) is the deepest of them). Raises a memory error. */
LUA_API void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n);
/* Pushes false for b == 0, true otherwise. */
LUA_API void lua_pushboolean(lua_State *L, int b);
/* Pushes p as a light userdata: a plain pointer value the interpreter never dereferences. */
LUA_API void lua_pushlightuserdata(lua_State *L, void *p);
/* Pushes L itself; returns 1 when L is the main thread. */
LUA_API int lua_pushthread(lua_State *L);
/* Pushes the full userdata whose payload starts at p (p must come from lua_newuserdata or
 * lua_touserdata of a live full userdata). */
LUA_API void lua_pushfulluserdata(lua_State *L, void *p);

/* ---- Get functions (Lua -> stack) ----
 * t is the value at idx. Where metamethods apply, any value with "__index" may be indexed;
 * indexing a value that is neither a table nor has one raises "attempt to index ...". */

/* Replaces the key on top with t[key] (metamethods apply). */
LUA_API void lua_gettable(lua_State *L, int idx);
/* Pushes t[k] (metamethods apply). */
LUA_API void lua_getfield(lua_State *L, int idx, const char *k);
/* Replaces the key on top with the raw t[key]; idx must hold a table. */
LUA_API void lua_rawget(lua_State *L, int idx);
/* Pushes the raw t[n]; idx must hold a table. */
LUA_API void lua_rawgeti(lua_State *L, int idx, int n);
/* Pushes a new table with room for narr array items and nrec other entries. Raises a memory
 * error. */
LUA_API void lua_createtable(lua_State *L, int narr, int nrec);
/* Pushes a new full userdata with sz bytes of payload (suitably aligned for any type) and
 * returns the payload, owned by the interpreter until the userdata is collected. It has no
 * metatable; its environment is that of the running native function. Raises a memory error. */
LUA_API void *lua_newuserdata(lua_State *L, size_t sz);
/* Pushes the metatable of the value (for values other than tables and full userdata, the one
 * of their type) and returns 1, or pushes nothing and returns 0. */
LUA_API int lua_getmetatable(lua_State *L, int objindex);
/* Pushes the environment of a function or userdata, or the globals of a thread (nil for other
 * values). */
LUA_API void lua_getfenv(lua_State *L, int idx);

/* ---- Set functions (stack -> Lua) ----
 * t is the value at idx; where metamethods apply, "__newindex" and "__usedindex" do as in
 * scripts. Every store may raise a memory error; a nil or NaN key raises "table index is nil"
 * or "table index is NaN". */

/* t[k] = v with k and v on top (metamethods apply, "__usedindex" included); pops both. */
LUA_API void lua_settable(lua_State *L, int idx);
/* t[k] = top value (metamethods apply); pops it. */
LUA_API void lua_setfield(lua_State *L, int idx, const char *k);
/* Raw t[k] = v; pops both; idx must hold a table. */
LUA_API void lua_rawset(lua_State *L, int idx);
/* Raw t[n] = top value; pops it; idx must hold a table. */
LUA_API void lua_rawseti(lua_State *L, int idx, int n);
/* Pops a table (or nil, which removes it) and makes it the metatable of the value at objindex
 * (for values other than tables and full userdata: of every value of its type); returns 1. */
LUA_API int lua_setmetatable(lua_State *L, int objindex);
/* Pops a table and makes it the environment of a function or userdata, or the globals of a
 * thread, returning 1; returns 0 for other values (the table is still popped). */
LUA_API int lua_setfenv(lua_State *L, int idx);

/* ---- Load and call ---- */

/* Calls the value below the nargs arguments on top ("__call" applies), popping it and them,
 * and pushes nresults results (adjusted with nil, or all of them for LUA_MULTRET).
 * Unprotected: raises whatever the call raises; "attempt to call ..." for a value that cannot
 * be called. */
LUA_API void lua_call(lua_State *L, int nargs, int nresults);
/* lua_call in protected mode. Returns 0, or LUA_ERRRUN, LUA_ERRMEM or LUA_ERRERR (an error
 * while running the message handler) with the error value in place of the function and its
 * arguments. errfunc: 0, or the stack index of a message handler, which is called with the
 * error value (the stack not yet unwound, for tracebacks) and whose result becomes it. */
LUA_API int lua_pcall(lua_State *L, int nargs, int nresults, int errfunc);
/* Calls func in protected mode with one argument, a light userdata holding ud; its results are
 * dropped. Returns the status as lua_pcall does; on error the error value is pushed. */
LUA_API int lua_cpcall(lua_State *L, lua_CFunction func, void *ud);
/* Compiles a chunk and pushes it as a function whose environment is the globals, or pushes the
 * error message. A first byte 27 means a precompiled chunk (checked by the verifier), anything
 * else source text. reader is called until it returns NULL or an empty block, or until a
 * precompiled chunk ends. chunkname names the chunk in messages and debug information
 * (NULL: "?"). Returns 0, LUA_ERRSYNTAX (messages "%s:%d: ..." for source,
 * "%s: ... in precompiled chunk" for precompiled chunks), LUA_ERRMEM, or LUA_ERRRUN for
 * "memory allocation error: block too big"; never raises. */
LUA_API int lua_load(lua_State *L, lua_Reader reader, void *dt, const char *chunkname);
/* Writes the script function on top (not popped) as a precompiled chunk through writer.
 * Returns 0, or the first non-zero writer result (nothing more is written then), or 1 without
 * writing when the value is not a script function. */
LUA_API int lua_dump(lua_State *L, lua_Writer writer, void *data);

/* ---- Coroutine functions ---- */

/* Only as `return lua_yield(L, nresults);` from a native function run by a coroutine: suspends
 * it, handing the nresults values on top to lua_resume's caller; the values of the next resume
 * become the native function's results. Raises "attempt to yield across metamethod/C-call
 * boundary" when a metamethod or a native call lies between it and the resume. */
LUA_API int lua_yield(lua_State *L, int nresults);
/* Starts the coroutine L (its body below the narg arguments on its stack) or continues it
 * (the narg values become the results of the yield). Returns LUA_YIELD with the yielded values
 * on L's stack, 0 when the body returned (its results on L's stack), or an error status with
 * the error value on top, after which the coroutine is dead (its frames stay for lua_getstack).
 * A coroutine that is running, finished or dead gives LUA_ERRRUN with "cannot resume
 * non-suspended coroutine"; nesting beyond the native-call limit "C stack overflow". */
LUA_API int lua_resume(lua_State *L, int narg);
/* The threads of L's interpreter that lua_resume is running, innermost first: level 0 is the
 * coroutine running now, level 1 the coroutine that resumed it, and so on; NULL beyond the
 * outermost one, and at level 0 while no resume runs. It only reads a few pointers, so a
 * signal handler may call it (for instance to set a hook on the running coroutine). */
LUA_API lua_State *lua_runningthread(lua_State *L, int level);
/* 0 for a thread that runs or can be started, LUA_YIELD while it is suspended, the error
 * status after it failed. */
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

/* Controls the collector. LUA_GCSTOP stops automatic steps until LUA_GCRESTART; LUA_GCCOLLECT
 * runs a full cycle; LUA_GCCOUNT returns the allocated kilobytes and LUA_GCCOUNTB the bytes
 * beyond them; LUA_GCSTEP runs steps worth data kilobytes of allocation and returns 1 when a
 * cycle ended (else 0); LUA_GCSETPAUSE and LUA_GCSETSTEPMUL set the percentages from data and
 * return the previous ones. The other listed options return 0, an unknown option -1. Steps
 * run finalizers, which may raise. */
LUA_API int lua_gc(lua_State *L, int what, int data);

/* ---- Miscellaneous functions ---- */

/* Raises the value on top as the error value (status LUA_ERRRUN); never returns, so call it as
 * `return lua_error(L);`. */
LUA_API int lua_error(lua_State *L);
/* Pops a key and pushes the next key and its value of the table at idx (raw, no metamethods),
 * returning 1; at the end pushes nothing and returns 0. A nil key starts the traversal; no new
 * key may be stored in the table during it. Raises "invalid key to 'next'" for a key that is
 * not in the table. */
LUA_API int lua_next(lua_State *L, int idx);
/* Pops n values and pushes their concatenation: strings and numbers directly, other values
 * through "__concat" (without one: "attempt to concatenate ..."). n == 1 leaves the value as
 * it is; n == 0 pushes the empty string. Raises a memory error. */
LUA_API void lua_concat(lua_State *L, int n);
/* Returns the memory function and stores its opaque pointer in *ud (unless ud is NULL). */
LUA_API lua_Alloc lua_getallocf(lua_State *L, void **ud);
/* Replaces the memory function; the new one must accept the blocks of the old one. */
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

/* Fills ar for the function running at level (0: the current one, 1: its caller, ...) and
 * returns 1; returns 0 when the stack is not that deep. Levels inside lost tail calls (and any
 * negative level) give a tail-call record. */
LUA_API int lua_getstack(lua_State *L, int level, lua_Debug *ar);
/* Fills ar with what the option letters ask for: 'n' name and namewhat, 'S' source, short_src,
 * linedefined, lastlinedefined and what, 'l' currentline, 'u' nups; 'f' pushes the function
 * and 'L' a table whose keys are its valid lines (nil for a native function). A leading '>'
 * inspects the function popped from the top instead of ar's level. Returns 1, or 0 when an
 * option letter is unknown (the others are still filled). */
LUA_API int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar);
/* Pushes local n (from 1) of ar's frame and returns its name ("(*temporary)" for a slot in use
 * without a name), or returns NULL pushing nothing (n <= 0 included). */
LUA_API const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n);
/* Pops the top value (always) into local n of ar's frame and returns its name as
 * lua_getlocal names it, or NULL, storing nothing. */
LUA_API const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n);
/* Pushes upvalue n (from 1) of the function at funcindex and returns its name ("" for native
 * closures), or returns NULL pushing nothing when there is no such upvalue. */
LUA_API const char *lua_getupvalue(lua_State *L, int funcindex, int n);
/* Pops the top value into upvalue n of the function at funcindex and returns its name; returns
 * NULL, popping nothing, when there is no such upvalue. */
LUA_API const char *lua_setupvalue(lua_State *L, int funcindex, int n);
/* Makes func the hook of thread L for the events in mask (LUA_MASK* bits; with LUA_MASKCOUNT
 * every count instructions); a NULL func or a zero mask turns hooks off. Returns 1. While a
 * hook runs, no hook is called; an error raised in it propagates like one of the hooked code. */
LUA_API int lua_sethook(lua_State *L, lua_Hook func, int mask, int count);
/* The hook, the mask and the count last set on L by lua_sethook. */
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

/* The checkers below (luaL_check*, luaL_opt*) take the argument numArg (narg) of the running
 * native function and raise through luaL_argerror, so every message reads "bad argument #%d to
 * '%s' (%s)" with the position prefix of luaL_where(L, 1). "The type error" is luaL_typerror. */

/* Registers the functions of l (ending with {NULL, NULL}) into the table libname, or into the
 * table below the upvalues when libname is NULL, and leaves that table on the stack. The table
 * is registry._LOADED[libname], else the global of that (dotted) name, created when missing;
 * an existing one is extended. The nup values on top become upvalues of every function and are
 * popped. Raises "name conflict for module '%s'" when a part of libname names a non-table. */
LUALIB_API void luaL_openlib(lua_State *L, const char *libname, const luaL_Reg *l, int nup);
/* luaL_openlib with no upvalues. */
LUALIB_API void luaL_register(lua_State *L, const char *libname, const luaL_Reg *l);
/* Pushes the raw field e of the metatable of the value at obj and returns 1; returns 0 pushing
 * nothing when there is no metatable or the field is nil. */
LUALIB_API int luaL_getmetafield(lua_State *L, int obj, const char *e);
/* Calls the metafield e of the value at obj with the value as its only argument, pushes its one
 * result and returns 1; returns 0 pushing nothing when there is no such field. Raises whatever
 * the call raises. */
LUALIB_API int luaL_callmeta(lua_State *L, int obj, const char *e);
/* Raises luaL_argerror with the reason "%s expected, got %s" (tname and the argument's type
 * name, "no value" when absent); never returns. */
LUALIB_API int luaL_typerror(lua_State *L, int narg, const char *tname);
/* Raises "bad argument #%d to '%s' (%s)" (numarg, the function's name or "?", extramsg) with the
 * position prefix; for a method call the number is reduced by one, and a bad self gives
 * "calling '%s' on bad self (%s)"; outside any function "bad argument #%d (%s)". Never
 * returns. */
LUALIB_API int luaL_argerror(lua_State *L, int numarg, const char *extramsg);
/* The argument as a string (a number is converted in place) with its length in *l unless l is
 * NULL; raises the type error with "string" for other values. */
LUALIB_API const char *luaL_checklstring(lua_State *L, int numArg, size_t *l);
/* def, with its length in *l (0 for NULL), when the argument is absent or nil; otherwise as
 * luaL_checklstring. */
LUALIB_API const char *luaL_optlstring(lua_State *L, int numArg, const char *def, size_t *l);
/* The argument as a number (strings converted); raises the type error with "number". */
LUALIB_API lua_Number luaL_checknumber(lua_State *L, int numArg);
/* def when the argument is absent or nil; otherwise as luaL_checknumber. */
LUALIB_API lua_Number luaL_optnumber(lua_State *L, int nArg, lua_Number def);
/* The argument as lua_tointeger gives it; raises the type error with "number". */
LUALIB_API lua_Integer luaL_checkinteger(lua_State *L, int numArg);
/* def when the argument is absent or nil; otherwise as luaL_checkinteger. */
LUALIB_API lua_Integer luaL_optinteger(lua_State *L, int nArg, lua_Integer def);
/* lua_checkstack(L, sz), raising "stack overflow (%s)" with msg when it fails. */
LUALIB_API void luaL_checkstack(lua_State *L, int sz, const char *msg);
/* Raises the type error with the name of type t when the argument has another type. */
LUALIB_API void luaL_checktype(lua_State *L, int narg, int t);
/* Raises luaL_argerror with "value expected" when the argument is absent; nil passes. */
LUALIB_API void luaL_checkany(lua_State *L, int narg);
/* Leaves registry[tname] on the stack: returns 0 when it existed, otherwise creates it as an
 * empty table and returns 1. */
LUALIB_API int luaL_newmetatable(lua_State *L, const char *tname);
/* The payload of argument ud when it is a full userdata whose metatable is registry[tname];
 * raises the type error with tname otherwise. The stack is left as it was. */
LUALIB_API void *luaL_checkudata(lua_State *L, int ud, const char *tname);
/* Pushes "chunkname:currentline: " of the function at level lvl (1: the caller of the running
 * native function), or "" when that level does not exist or has no line. */
LUALIB_API void luaL_where(lua_State *L, int lvl);
/* Raises the text of fmt (as lua_pushfstring makes it) after the prefix luaL_where(L, 1) gives;
 * never returns, so call it as `return luaL_error(L, ...);`. */
LUALIB_API int luaL_error(lua_State *L, const char *fmt, ...);
/* The index in the NULL-terminated lst of the argument's string (def instead when the argument
 * is absent or nil and def is not NULL); raises luaL_argerror with "invalid option '%s'" when
 * it is not in the list. */
LUALIB_API int luaL_checkoption(lua_State *L, int narg, const char *def, const char *const lst[]);
/* Pops the top value and stores it in the table at t under a fresh positive integer key (freed
 * keys are reused), which it returns; for nil pops it and returns LUA_REFNIL, storing nothing.
 * Raises a memory error. */
LUALIB_API int luaL_ref(lua_State *L, int t);
/* Frees reference ref of the table at t for reuse; negative references are ignored. */
LUALIB_API void luaL_unref(lua_State *L, int t, int ref);
/* Loads the file (NULL: standard input) as the chunk "@filename" ("=stdin") and pushes the
 * function, or pushes the message. A first line starting with '#' is skipped (line numbers
 * stay right); a precompiled file (first byte 27) is read in binary mode. Returns as lua_load,
 * or LUA_ERRFILE with "cannot open %s: %s", "cannot reopen %s: %s" or "cannot read %s: %s"
 * (the file name and the C library's error text). Never raises. */
LUALIB_API int luaL_loadfile(lua_State *L, const char *filename);
/* Loads the sz bytes at buff (source or precompiled) as the chunk name; returns as lua_load. */
LUALIB_API int luaL_loadbuffer(lua_State *L, const char *buff, size_t sz, const char *name);
/* luaL_loadbuffer of the zero-terminated s, named by its own text. */
LUALIB_API int luaL_loadstring(lua_State *L, const char *s);
/* lua_newstate with the C library's allocator (realloc and free) and the standard panic
 * function, which writes "PANIC: unprotected error in call to Lua API (%s)\n" to standard error;
 * NULL when memory runs out. */
LUALIB_API lua_State *luaL_newstate(void);
/* Pushes a copy of s with every occurrence of p (not empty) replaced by r, left to right, and
 * returns it. Raises a memory error. */
LUALIB_API const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r);
/* Walks the dotted name fname from the table at idx, creating missing tables (szhint entries
 * of room for the last one). Returns NULL with the last table pushed, or the part of fname
 * that names a non-table value, pushing nothing. Raises a memory error. */
LUALIB_API const char *luaL_findpath(lua_State *L, int idx, const char *fname, int szhint);
/* Opens the standard libraries base (with coroutine), package, table, io, os, string, math and
 * debug, in this order, each under its global name; leaves the stack as it was. Raises a
 * memory error. */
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

/* Starts an empty buffer on L. Until luaL_pushresult the buffer keeps a varying number of
 * pieces on top of L's stack: code in between must leave the stack as it found it between two
 * buffer calls (luaL_addvalue takes its value from the top). */
LUALIB_API void luaL_buffinit(lua_State *L, luaL_Buffer *B);
/* Returns room for LUAL_BUFFERSIZE bytes at the end of the buffer, to be filled and then
 * committed with luaL_addsize. May push a piece; raises a memory error. */
LUALIB_API char *luaL_prepbuffer(luaL_Buffer *B);
/* Appends the l bytes at s (luaL_addstring: the zero-terminated s). May push pieces; raises a
 * memory error. */
LUALIB_API void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l);
LUALIB_API void luaL_addstring(luaL_Buffer *B, const char *s);
/* Appends the string or number on top and pops it. Raises a memory error. */
LUALIB_API void luaL_addvalue(luaL_Buffer *B);
/* Pops the buffer's pieces and pushes the whole contents as one string. Raises a memory error. */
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

/* The openers of the standard libraries, for lua_call with the library's name as the only
 * argument (luaL_openlibs calls them all). Each registers its functions under its global name
 * (base: into the globals, and opens the coroutine table as well) and returns 1, the library
 * table pushed. Raise a memory error. */
LUALIB_API int luaopen_base(lua_State *L);
LUALIB_API int luaopen_table(lua_State *L);
LUALIB_API int luaopen_io(lua_State *L);
LUALIB_API int luaopen_os(lua_State *L);
LUALIB_API int luaopen_string(lua_State *L);
LUALIB_API int luaopen_math(lua_State *L);
LUALIB_API int luaopen_debug(lua_State *L);
LUALIB_API int luaopen_package(lua_State *L);

#endif
