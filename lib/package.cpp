// lib/package.cpp: the package library: require with its four searchers, module,
// package.seeall, package.loadlib and the search paths. Native modules are shared libraries
// loaded through a small loader layer over dlopen/dlsym at the top of this file.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/playpen.h"
#include "lib/bit.h"

namespace {

// ---- Dynamic loader layer ----

// Pushes the loader's last error text.
void pushLoaderError(lua_State *L) {
    const char *msg = dlerror();
    if (msg)
        lua_pushstring(L, msg);
    else
        lua_pushfstring(L, "system error %d\n", errno);
}

void *libraryOpen(lua_State *L, const char *path) {
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) pushLoaderError(L);
    return lib;
}

lua_CFunction libraryFunction(lua_State *L, void *lib, const char *sym) {
    dlerror();  // clear a stale error
    void *f = dlsym(lib, sym);
    if (f == nullptr) {
        pushLoaderError(L);
        return nullptr;
    }
    lua_CFunction fn;
    static_assert(sizeof fn == sizeof f, "function and data pointers have one size");
    memcpy(&fn, &f, sizeof fn);
    return fn;
}

void libraryClose(void *lib) { dlclose(lib); }

// ---- Paths ----

constexpr char kDirSep = '/';
constexpr char kPathSep = ';';
constexpr char kPathMark = '?';
constexpr char kExecDir = '!';
constexpr char kIgnoreMark = '-';
const char *const kDefaultPath = "./?.lua;!/lua/?.lua;!/lua/?/init.lua;!/?.lua;!/?/init.lua";
const char *const kDefaultCPath = "./?.so;!/?.so;!/loadall.so";
const char *const kLibPrefix = "LOADLIB: ";
const char *const kLoadlibMeta = "_LOADLIB";
constexpr char kAuxMark = '\1';

// Error kinds reported by loadlib.
constexpr int kErrLib = 1;   // the library could not be loaded ("open")
constexpr int kErrFunc = 2;  // the function is missing ("init")

// The loading sentinel: its address, as a light userdata, marks a module being loaded.
const int kLoadingSentinel = 0;
void *sentinel() { return const_cast<int *>(&kLoadingSentinel); }

// Replaces every "!" of the string on top by the directory of the running program.
void expandExecDir(lua_State *L) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    char *lb = nullptr;
    if (n > 0 && n < static_cast<ssize_t>(sizeof buf) - 1) {
        buf[n] = '\0';
        lb = strrchr(buf, kDirSep);
    }
    if (lb == nullptr) luaL_error(L, "unable to get ModuleFileName");
    *lb = '\0';
    const char exec_dir[] = {kExecDir, '\0'};
    luaL_gsub(L, lua_tostring(L, -1), exec_dir, buf);
    lua_remove(L, -2);
}

void setPath(lua_State *L, const char *fieldname, const char *envname, const char *def) {
    const char *path = getenv(envname);
    if (path == nullptr) {
        lua_pushstring(L, def);
    } else {
        const char doubled[] = {kPathSep, kPathSep, '\0'};
        const char marked[] = {kPathSep, kAuxMark, kPathSep, '\0'};
        const char mark[] = {kAuxMark, '\0'};
        path = luaL_gsub(L, path, doubled, marked);
        luaL_gsub(L, path, mark, def);
        lua_remove(L, -2);
    }
    expandExecDir(L);
    lua_setfield(L, -2, fieldname);
}

bool readable(const char *filename) {
    FILE *f = fopen(filename, "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

// The next template of a path, pushed; returns the rest of the path or null when exhausted.
const char *pushNextTemplate(lua_State *L, const char *path) {
    while (*path == kPathSep) path++;
    if (*path == '\0') return nullptr;
    const char *l = strchr(path, kPathSep);
    if (l == nullptr) l = path + strlen(path);
    lua_pushlstring(L, path, static_cast<size_t>(l - path));
    return l;
}

// Searches the path field `pname` of the environment. Returns the file name found (pushed), or
// null with the message of tried files pushed.
const char *findFile(lua_State *L, const char *name, const char *pname) {
    const char dot[] = {'.', '\0'};
    const char sep[] = {kDirSep, '\0'};
    const char mark[] = {kPathMark, '\0'};
    name = luaL_gsub(L, name, dot, sep);
    lua_getfield(L, LUA_ENVIRONINDEX, pname);
    const char *path = lua_tostring(L, -1);
    if (path == nullptr) luaL_error(L, "'package.%s' must be a string", pname);
    lua_pushliteral(L, "");  // error accumulator
    while ((path = pushNextTemplate(L, path)) != nullptr) {
        const char *filename = luaL_gsub(L, lua_tostring(L, -1), mark, name);
        lua_remove(L, -2);  // the template
        if (readable(filename)) return filename;
        lua_pushfstring(L, "\n\tno file '%s'", filename);
        lua_remove(L, -2);  // the file name
        lua_concat(L, 2);
    }
    return nullptr;
}

void loadError(lua_State *L, const char *filename) {
    luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
               lua_tostring(L, -1));
}

// The handle slot of a library in the registry, created when missing; left on the stack.
void **libraryHandle(lua_State *L, const char *path) {
    lua_pushfstring(L, "%s%s", kLibPrefix, path);
    lua_gettable(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return static_cast<void **>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    void **plib = static_cast<void **>(lua_newuserdata(L, sizeof(void *)));
    *plib = nullptr;
    luaL_getmetatable(L, kLoadlibMeta);
    lua_setmetatable(L, -2);
    lua_pushfstring(L, "%s%s", kLibPrefix, path);
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    return plib;
}

// Loads the library at path (once per interpreter) and pushes its function sym, or pushes
// the loader's message and returns the error kind.
int loadFunction(lua_State *L, const char *path, const char *sym) {
    void **reg = libraryHandle(L, path);
    if (*reg == nullptr) *reg = libraryOpen(L, path);
    if (*reg == nullptr) return kErrLib;
    lua_CFunction f = libraryFunction(L, *reg, sym);
    if (f == nullptr) return kErrFunc;
    lua_pushcfunction(L, f);
    return 0;
}

int libraryGc(lua_State *L) {
    // Only a full userdata holds a handle: a light userdata can share the metatable
    // (debug.setmetatable) but has no payload to read.
    if (lua_type(L, 1) != LUA_TUSERDATA) luaL_typerror(L, 1, kLoadlibMeta);
    void **lib = static_cast<void **>(luaL_checkudata(L, 1, kLoadlibMeta));
    if (*lib) libraryClose(*lib);
    *lib = nullptr;
    return 0;
}

int packageLoadlib(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    const char *init = luaL_checkstring(L, 2);
    int stat = loadFunction(L, path, init);
    if (stat == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    lua_pushstring(L, stat == kErrLib ? "open" : "init");
    return 3;
}

// "luaopen_" + the name after its first '-' with '.' replaced by '_'; pushed.
const char *pushEntryName(lua_State *L, const char *name) {
    const char *mark = strchr(name, kIgnoreMark);
    if (mark) name = mark + 1;
    const char dot[] = {'.', '\0'};
    const char *funcname = luaL_gsub(L, name, dot, "_");
    funcname = lua_pushfstring(L, "luaopen_%s", funcname);
    lua_remove(L, -2);
    return funcname;
}

// ---- Searchers ----

int searchPreload(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_ENVIRONINDEX, "preload");
    if (!lua_istable(L, -1)) luaL_error(L, "'package.preload' must be a table");
    lua_getfield(L, -1, name);
    // Built-in modules come after the script's own preload entries of the same name.
    if (lua_isnil(L, -1) && std::strcmp(name, "bit") == 0) lua_pushcfunction(L, luaopen_bit);
    if (lua_isnil(L, -1)) lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
    return 1;
}

int searchScript(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const char *filename = findFile(L, name, "path");
    if (filename == nullptr) return 1;  // the message of tried files
    if (luaL_loadfile(L, filename) != 0) loadError(L, filename);
    return 1;
}

int searchNative(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const char *filename = findFile(L, name, "cpath");
    if (filename == nullptr) return 1;
    const char *funcname = pushEntryName(L, name);
    if (loadFunction(L, filename, funcname) != 0) loadError(L, filename);
    return 1;
}

int searchAllInOne(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const char *p = strchr(name, '.');
    if (p == nullptr) return 0;
    lua_pushlstring(L, name, static_cast<size_t>(p - name));
    const char *filename = findFile(L, lua_tostring(L, -1), "cpath");
    if (filename == nullptr) return 1;
    const char *funcname = pushEntryName(L, name);
    int stat = loadFunction(L, filename, funcname);
    if (stat == kErrFunc) {
        lua_pushfstring(L, "\n\tno module '%s' in file '%s'", name, filename);
        return 1;
    }
    if (stat != 0) loadError(L, filename);
    return 1;
}

// ---- require, module, seeall ----

int require(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");  // index 2
    lua_getfield(L, 2, name);
    if (lua_toboolean(L, -1)) {
        if (lua_touserdata(L, -1) == sentinel()) luaL_error(L, "loop or previous error loading module '%s'", name);
        return 1;
    }
    lua_getfield(L, LUA_ENVIRONINDEX, "loaders");
    if (!lua_istable(L, -1)) luaL_error(L, "'package.loaders' must be a table");
    lua_pushliteral(L, "");  // error message accumulator
    for (int i = 1;; i++) {
        lua_rawgeti(L, -2, i);
        if (lua_isnil(L, -1)) luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -2));
        lua_pushstring(L, name);
        lua_call(L, 1, 1);
        if (lua_isfunction(L, -1)) break;
        if (lua_isstring(L, -1))
            lua_concat(L, 2);
        else
            lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, sentinel());
    lua_setfield(L, 2, name);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
    lua_getfield(L, 2, name);
    if (lua_touserdata(L, -1) == sentinel()) {
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    return 1;
}

void setCallerEnvironment(lua_State *L) {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "f", &ar) == 0 || lua_iscfunction(L, -1))
        luaL_error(L, "'module' not called from a Lua function");
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    lua_pop(L, 1);
}

void runOptions(lua_State *L, int n) {
    for (int i = 2; i <= n; i++) {
        lua_pushvalue(L, i);
        lua_pushvalue(L, -2);
        lua_call(L, 1, 0);
    }
}

void initModule(lua_State *L, const char *modname) {
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_M");
    lua_pushstring(L, modname);
    lua_setfield(L, -2, "_NAME");
    const char *dot = strrchr(modname, '.');
    dot = dot == nullptr ? modname : dot + 1;
    lua_pushlstring(L, modname, static_cast<size_t>(dot - modname));
    lua_setfield(L, -2, "_PACKAGE");
}

int module(lua_State *L) {
    const char *modname = luaL_checkstring(L, 1);
    int loaded = lua_gettop(L) + 1;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, loaded, modname);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (luaL_findpath(L, LUA_GLOBALSINDEX, modname, 1) != nullptr)
            return luaL_error(L, "name conflict for module '%s'", modname);
        lua_pushvalue(L, -1);
        lua_setfield(L, loaded, modname);
    }
    lua_getfield(L, -1, "_NAME");
    if (!lua_isnil(L, -1)) {
        lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
        initModule(L, modname);
    }
    setCallerEnvironment(L);
    runOptions(L, loaded - 1);
    return 0;
}

int packageSeeall(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!lua_getmetatable(L, 1)) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, 1);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    return 0;
}

const luaL_Reg kPackageFunctions[] = {
    {"loadlib", packageLoadlib},
    {"seeall", packageSeeall},
    {NULL, NULL},
};

const luaL_Reg kGlobalFunctions[] = {
    {"module", module},
    {"require", require},
    {NULL, NULL},
};

const lua_CFunction kSearchers[] = {searchPreload, searchScript, searchNative, searchAllInOne, NULL};

}  // namespace

LUALIB_API int luaopen_package(lua_State *L) {
    luaL_newmetatable(L, kLoadlibMeta);
    lua_pushcfunction(L, libraryGc);
    lua_setfield(L, -2, "__gc");
    luaL_register(L, LUA_LOADLIBNAME, kPackageFunctions);
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_ENVIRONINDEX);  // functions created from here on see the package table
    lua_createtable(L, 0, 4);
    for (int i = 0; kSearchers[i] != NULL; i++) {
        lua_pushcfunction(L, kSearchers[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "loaders");
    setPath(L, "path", "LUA_PATH", kDefaultPath);
    setPath(L, "cpath", "LUA_CPATH", kDefaultCPath);
    const char config[] = {kDirSep, '\n', kPathSep, '\n', kPathMark, '\n', kExecDir, '\n', kIgnoreMark, '\0'};
    lua_pushstring(L, config);
    lua_setfield(L, -2, "config");
    luaL_findpath(L, LUA_REGISTRYINDEX, "_LOADED", 2);
    lua_setfield(L, -2, "loaded");
    lua_newtable(L);
    lua_setfield(L, -2, "preload");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, NULL, kGlobalFunctions);
    lua_pop(L, 1);
    return 1;
}
