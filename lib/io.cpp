// lib/io.cpp: the io library: file handles as userdata with one shared "FILE*" metatable, the
// default input and output files, reading formats, writing, lines, seek, setvbuf, pipes and
// temporary files. Which closer applies to a handle is told by the handle's environment table
// (ordinary files, pipes and the standard streams close differently through one method).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/playpen.h"
#include "lib/results.h"

namespace {

constexpr int kInputSlot = 1;   // IO environment slot of the default input
constexpr int kOutputSlot = 2;  // IO environment slot of the default output
constexpr size_t kReadPiece = LUAL_BUFFERSIZE;
const char *const kFileHandle = "FILE*";
const char *const kDefaultNames[] = {NULL, "input", "output"};

// A "FILE*" handle at idx. Only a full userdata qualifies: a light userdata can share the
// metatable (debug.setmetatable) but has no payload to read.
FILE **handleOf(lua_State *L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA) luaL_typerror(L, idx, kFileHandle);
    return static_cast<FILE **>(luaL_checkudata(L, idx, kFileHandle));
}

// The handle check: a "FILE*" userdata whose stream is open.
FILE *checkOpenFile(lua_State *L, int idx) {
    FILE *f = *handleOf(L, idx);
    if (f == NULL) luaL_error(L, "attempt to use a closed file");
    return f;
}

// A new handle, created closed so that a failed open leaves a closed handle for the collector.
FILE **newHandle(lua_State *L) {
    FILE **pf = static_cast<FILE **>(lua_newuserdata(L, sizeof(FILE *)));
    *pf = NULL;
    luaL_getmetatable(L, kFileHandle);
    lua_setmetatable(L, -2);
    return pf;
}

// Closers, found in the handle's environment under "__close".
int closeRefusing(lua_State *L) {
    lua_pushnil(L);
    lua_pushliteral(L, "cannot close standard file");
    return 2;
}

int closePipe(lua_State *L) {
    FILE **p = handleOf(L, 1);
    int ok = pclose(*p) != -1;
    *p = NULL;
    return pushResult(L, ok, NULL);
}

int closeOrdinary(lua_State *L) {
    FILE **p = handleOf(L, 1);
    int ok = fclose(*p) == 0;
    *p = NULL;
    return pushResult(L, ok, NULL);
}

int callCloser(lua_State *L) {
    lua_getfenv(L, 1);
    lua_getfield(L, -1, "__close");
    lua_pushvalue(L, 1);
    lua_call(L, 1, LUA_MULTRET);
    return lua_gettop(L) - 2;  // the results after the handle and its environment
}

int ioClose(lua_State *L) {
    if (lua_isnone(L, 1)) lua_rawgeti(L, LUA_ENVIRONINDEX, kOutputSlot);
    checkOpenFile(L, 1);
    lua_settop(L, 1);
    return callCloser(L);
}

int handleGc(lua_State *L) {
    FILE *f = *handleOf(L, 1);
    if (f != NULL) callCloser(L);  // standard handles refuse and stay open
    return 0;
}

int handleToString(lua_State *L) {
    FILE *f = *handleOf(L, 1);
    if (f == NULL)
        lua_pushliteral(L, "file (closed)");
    else
        lua_pushfstring(L, "file (%p)", static_cast<void *>(f));
    return 1;
}

int ioOpen(lua_State *L) {
    const char *filename = luaL_checkstring(L, 1);
    const char *mode = luaL_optstring(L, 2, "r");
    FILE **pf = newHandle(L);
    *pf = fopen(filename, mode);
    return *pf == NULL ? pushResult(L, false, filename) : 1;
}

int ioPopen(lua_State *L) {
    const char *command = luaL_checkstring(L, 1);
    const char *mode = luaL_optstring(L, 2, "r");
    FILE **pf = newHandle(L);
    fflush(NULL);  // what was written before must not come after the command's output
    *pf = popen(command, mode);
    return *pf == NULL ? pushResult(L, false, command) : 1;
}

int ioTmpfile(lua_State *L) {
    FILE **pf = newHandle(L);
    *pf = tmpfile();
    return *pf == NULL ? pushResult(L, false, NULL) : 1;
}

// A new handle on the file named by argument 1, opened in mode; an argument error naming the
// file and the reason when it cannot be opened.
FILE **openNamedFile(lua_State *L, const char *filename, const char *mode) {
    FILE **pf = newHandle(L);
    *pf = fopen(filename, mode);
    if (*pf == NULL) {
        lua_pushfstring(L, "%s: %s", filename, strerror(errno));
        luaL_argerror(L, 1, lua_tostring(L, -1));
    }
    return pf;
}

FILE *defaultFile(lua_State *L, int slot) {
    lua_rawgeti(L, LUA_ENVIRONINDEX, slot);
    FILE *f = *static_cast<FILE **>(lua_touserdata(L, -1));
    if (f == NULL) luaL_error(L, "standard %s file is closed", kDefaultNames[slot]);
    lua_pop(L, 1);  // the IO environment keeps the handle (and so the stream) alive
    return f;
}

int setDefaultFile(lua_State *L, int slot, const char *mode) {
    if (!lua_isnoneornil(L, 1)) {
        const char *filename = lua_tostring(L, 1);
        if (filename) {
            openNamedFile(L, filename, mode);
        } else {
            checkOpenFile(L, 1);
            lua_pushvalue(L, 1);
        }
        lua_rawseti(L, LUA_ENVIRONINDEX, slot);
    }
    lua_rawgeti(L, LUA_ENVIRONINDEX, slot);
    return 1;
}

int ioInput(lua_State *L) { return setDefaultFile(L, kInputSlot, "r"); }
int ioOutput(lua_State *L) { return setDefaultFile(L, kOutputSlot, "w"); }

// Holds the stream's lock while a line is read byte by byte with getc_unlocked; released on
// every exit, a raised error included.
class StreamLock {
public:
    explicit StreamLock(FILE *f) : f_(f) { flockfile(f_); }
    ~StreamLock() { funlockfile(f_); }
    StreamLock(const StreamLock &) = delete;
    StreamLock &operator=(const StreamLock &) = delete;

private:
    FILE *f_;  // the locked stream
};

// Each reader below pushes one result and returns whether it succeeded. When the stream's
// error indicator becomes set, *err receives errno at once, before any interpreter call.
void noteError(FILE *f, int *err) {
    if (ferror(f)) *err = errno;
}

// Reads one line without its newline, keeping every byte (zero bytes included). True when
// a newline ended it or anything was read.
bool readLine(lua_State *L, FILE *f, int *err) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t count = 0;
    int c;
    {
        StreamLock lock(f);
        while ((c = getc_unlocked(f)) != EOF && c != '\n') {
            luaL_addchar(&b, c);
            count++;
        }
        if (c == EOF) noteError(f, err);
    }
    luaL_pushresult(&b);
    return c == '\n' || count > 0;
}

// Reads up to n bytes (all when n is (size_t)-1) in pieces, stopping at the first short piece;
// true when any byte was read.
bool readChars(lua_State *L, FILE *f, size_t n, int *err) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t total = 0;
    size_t want, got;
    do {
        char *p = luaL_prepbuffer(&b);
        want = n - total < kReadPiece ? n - total : kReadPiece;
        got = fread(p, 1, want, f);
        luaL_addsize(&b, got);
        total += got;
    } while (got == want && total < n);
    if (got < want) noteError(f, err);
    luaL_pushresult(&b);
    return total > 0;
}

// Tests for end of input: the empty string, successful when a byte remains.
bool testEof(lua_State *L, FILE *f, int *err) {
    int c = getc(f);
    if (c == EOF) noteError(f, err);
    ungetc(c, f);
    lua_pushliteral(L, "");
    return c != EOF;
}

bool readNumber(lua_State *L, FILE *f, int *err) {
    lua_Number d;
    if (fscanf(f, "%lf", &d) == 1) {
        lua_pushnumber(L, d);
        return true;
    }
    noteError(f, err);
    lua_pushnil(L);
    return false;
}

// Reads the formats from argument `first` on; the results of the formats processed.
int readFormats(lua_State *L, FILE *f, int first) {
    int nargs = lua_gettop(L) - first + 1;
    int err = 0;
    clearerr(f);
    bool success;
    int n;
    if (nargs == 0) {
        success = readLine(L, f, &err);
        n = first + 1;  // one result
    } else {
        luaL_checkstack(L, nargs + LUA_MINSTACK, "too many arguments");
        success = true;
        for (n = first; nargs-- && success; n++) {
            if (lua_type(L, n) == LUA_TNUMBER) {
                size_t l = static_cast<size_t>(lua_tointeger(L, n));
                success = l == 0 ? testEof(L, f, &err) : readChars(L, f, l, &err);
            } else {
                const char *p = lua_tostring(L, n);
                luaL_argcheck(L, p && p[0] == '*', n, "invalid option");
                switch (p[1]) {
                    case 'n': success = readNumber(L, f, &err); break;
                    case 'l': success = readLine(L, f, &err); break;
                    case 'a':
                        readChars(L, f, static_cast<size_t>(-1), &err);
                        success = true;
                        break;
                    default: return luaL_argerror(L, n, "invalid format");
                }
            }
        }
    }
    if (ferror(f)) return pushResultErrno(L, false, NULL, err);
    if (!success) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n - first;
}

int ioRead(lua_State *L) { return readFormats(L, defaultFile(L, kInputSlot), 1); }
int handleRead(lua_State *L) { return readFormats(L, checkOpenFile(L, 1), 2); }

// Writes the values from argument `arg` on. After the first failed write the rest are still
// checked but no longer written; the error number is the one of that failed write.
int writeValues(lua_State *L, FILE *f, int arg) {
    int nargs = lua_gettop(L) - arg + 1;
    bool status = true;
    int err = 0;
    for (; nargs--; arg++) {
        if (lua_type(L, arg) == LUA_TNUMBER) {
            if (status && fprintf(f, "%.14g", lua_tonumber(L, arg)) <= 0) {
                err = errno;
                status = false;
            }
        } else {
            size_t l;
            const char *s = luaL_checklstring(L, arg, &l);
            if (status && fwrite(s, 1, l, f) != l) {
                err = errno;
                status = false;
            }
        }
    }
    return pushResultErrno(L, status, NULL, err);
}

int ioWrite(lua_State *L) { return writeValues(L, defaultFile(L, kOutputSlot), 1); }
int handleWrite(lua_State *L) { return writeValues(L, checkOpenFile(L, 1), 2); }

int linesIterator(lua_State *L) {
    FILE *f = *static_cast<FILE **>(lua_touserdata(L, lua_upvalueindex(1)));
    if (f == NULL) return luaL_error(L, "file is already closed");
    int err = 0;
    bool success = readLine(L, f, &err);
    if (ferror(f)) return luaL_error(L, "%s", strerror(err));
    if (success) return 1;
    if (lua_toboolean(L, lua_upvalueindex(2))) {
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(1));
        callCloser(L);
    }
    return 0;
}

void pushLinesIterator(lua_State *L, int idx, bool close_at_end) {
    lua_pushvalue(L, idx);
    lua_pushboolean(L, close_at_end);
    lua_pushcclosure(L, linesIterator, 2);
}

int ioLines(lua_State *L) {
    if (lua_isnoneornil(L, 1)) {
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_ENVIRONINDEX, kInputSlot);
        checkOpenFile(L, 1);
        pushLinesIterator(L, 1, false);
        return 1;
    }
    openNamedFile(L, luaL_checkstring(L, 1), "r");
    pushLinesIterator(L, lua_gettop(L), true);
    return 1;
}

int handleLines(lua_State *L) {
    checkOpenFile(L, 1);
    pushLinesIterator(L, 1, false);
    return 1;
}

int ioFlush(lua_State *L) { return pushResult(L, fflush(defaultFile(L, kOutputSlot)) == 0, NULL); }
int handleFlush(lua_State *L) { return pushResult(L, fflush(checkOpenFile(L, 1)) == 0, NULL); }

int handleSeek(lua_State *L) {
    static const int kModes[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    static const char *const kModeNames[] = {"set", "cur", "end", NULL};
    FILE *f = checkOpenFile(L, 1);
    int op = luaL_checkoption(L, 2, "cur", kModeNames);
    long offset = luaL_optlong(L, 3, 0);
    if (fseek(f, offset, kModes[op]) != 0) return pushResult(L, false, NULL);
    lua_pushinteger(L, static_cast<lua_Integer>(ftell(f)));
    return 1;
}

int handleSetvbuf(lua_State *L) {
    static const int kModes[] = {_IONBF, _IOFBF, _IOLBF};
    static const char *const kModeNames[] = {"no", "full", "line", NULL};
    FILE *f = checkOpenFile(L, 1);
    int op = luaL_checkoption(L, 2, NULL, kModeNames);
    lua_Integer sz = luaL_optinteger(L, 3, LUAL_BUFFERSIZE);
    return pushResult(L, setvbuf(f, NULL, kModes[op], static_cast<size_t>(sz)) == 0, NULL);
}

int ioType(lua_State *L) {
    luaL_checkany(L, 1);
    // Only a full userdata has a payload; a light userdata's pointer is never read.
    void *ud = lua_type(L, 1) == LUA_TUSERDATA ? lua_touserdata(L, 1) : NULL;
    lua_getfield(L, LUA_REGISTRYINDEX, kFileHandle);
    if (ud == NULL || !lua_getmetatable(L, 1) || !lua_rawequal(L, -2, -1))
        lua_pushnil(L);
    else if (*static_cast<FILE **>(ud) == NULL)
        lua_pushliteral(L, "closed file");
    else
        lua_pushliteral(L, "file");
    return 1;
}

const luaL_Reg kIoFunctions[] = {
    {"close", ioClose},   {"flush", ioFlush},     {"input", ioInput}, {"lines", ioLines},
    {"open", ioOpen},     {"output", ioOutput},   {"popen", ioPopen}, {"read", ioRead},
    {"tmpfile", ioTmpfile}, {"type", ioType},     {"write", ioWrite}, {NULL, NULL},
};

const luaL_Reg kHandleMethods[] = {
    {"close", ioClose},     {"flush", handleFlush},     {"lines", handleLines},
    {"read", handleRead},   {"seek", handleSeek},       {"setvbuf", handleSetvbuf},
    {"write", handleWrite}, {"__gc", handleGc},         {"__tostring", handleToString},
    {NULL, NULL},
};

// Pushes a new environment table whose "__close" is the given closer.
void newCloserEnv(lua_State *L, lua_CFunction closer) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, closer);
    lua_setfield(L, -2, "__close");
}

// Makes the handle of a standard stream: default slot (0 for none), field name of io.
void createStandardHandle(lua_State *L, FILE *f, int slot, const char *fname) {
    FILE **pf = newHandle(L);
    lua_pushvalue(L, -2);  // the standard environment
    lua_setfenv(L, -2);
    // Only now, with the refusing closer in place, may the handle hold the stream: a memory
    // error in the stores below must not leave a handle whose finalizer closes it.
    *pf = f;
    if (slot > 0) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_ENVIRONINDEX, slot);
    }
    lua_setfield(L, -3, fname);
}

}  // namespace

LUALIB_API int luaopen_io(lua_State *L) {
    luaL_newmetatable(L, kFileHandle);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, NULL, kHandleMethods);
    newCloserEnv(L, closeOrdinary);
    lua_replace(L, LUA_ENVIRONINDEX);  // the functions registered next inherit it
    luaL_register(L, LUA_IOLIBNAME, kIoFunctions);
    newCloserEnv(L, closeRefusing);
    createStandardHandle(L, stdin, kInputSlot, "stdin");
    createStandardHandle(L, stdout, kOutputSlot, "stdout");
    createStandardHandle(L, stderr, 0, "stderr");
    lua_pop(L, 1);  // the standard environment
    lua_getfield(L, -1, "popen");
    newCloserEnv(L, closePipe);
    lua_setfenv(L, -2);
    lua_pop(L, 1);  // popen
    return 1;
}
