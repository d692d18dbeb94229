/* examples/embed/embed.c: a C program that embeds the interpreter. It opens the standard
 * libraries, gives scripts a native function, runs a chunk, calls a script function with
 * arguments and reports a script error caught by a protected call.
 * Build against an installed Playpen:  cc embed.c $(pkg-config --cflags --libs playpen) */
#include <stdio.h>

#include <playpen.h>

/* greet(name): a native function; it checks its argument and returns one string. */
static int greet(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    lua_pushfstring(L, "hello, %s", name);
    return 1;
}

static const char *const kScript =
    "function area(w, h) return w * h end\n"
    "print(greet('embedder'))\n";

int main(void) {
    lua_State *L = luaL_newstate();
    if (L == NULL) {
        fputs("embed: not enough memory\n", stderr);
        return 1;
    }
    luaL_openlibs(L);
    lua_register(L, "greet", greet);

    if (luaL_dostring(L, kScript) != 0) {
        fprintf(stderr, "embed: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return 1;
    }

    /* area(6, 7) called from C: the function, then its arguments, then one result. */
    lua_getglobal(L, "area");
    lua_pushnumber(L, 6);
    lua_pushnumber(L, 7);
    if (lua_pcall(L, 2, 1, 0) == 0) printf("area: %d\n", (int)lua_tointeger(L, -1));
    lua_pop(L, 1);

    /* A wrong argument raises an error inside greet; lua_pcall catches it. */
    lua_getglobal(L, "greet");
    lua_newtable(L);
    if (lua_pcall(L, 1, 1, 0) != 0) printf("caught: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);

    lua_close(L);
    return 0;
}
