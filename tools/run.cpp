// tools/run.cpp: playpen-run, the standalone interpreter: runs a script file, chunks given on
// the command line or standard input, with the standard libraries open, and offers an
// interactive prompt. Everything runs inside one protected call so that errors are reported
// here and not by the panic function.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/allocator.h"
#include "engine/playpen.h"

namespace {

const char *g_progname = "playpen-run";

constexpr int kMaxInputLine = 512;  // one read of the interactive prompt

// What main hands to the protected main through lua_cpcall.
struct Arguments {
    int argc;     // as main received them
    char **argv;  // as main received them
    int status;   // 0 on success, set by the protected main
};

// The usage text goes to standard output when asked for, to standard error after a mistake.
void printUsage(FILE *stream) {
    fprintf(stream,
            "usage: %s [options] [script [args]]\n"
            "Available options are:\n"
            "  -e stat  execute string 'stat'\n"
            "  -l name  require library 'name'\n"
            "  -i       enter interactive mode after executing 'script'\n"
            "  -v       show version information\n"
            "  --help   show this text\n"
            "  --       stop handling options\n"
            "  -        execute stdin and stop handling options\n",
            g_progname);
    fflush(stream);
}

void printMessage(const char *msg) {
    if (g_progname != nullptr)
        fprintf(stderr, "%s: ", g_progname);
    fprintf(stderr, "%s\n", msg);
    fflush(stderr);
}

// Prints the error value on top (when status is an error) and pops it.
int report(lua_State *L, int status) {
    if (status != 0 && !lua_isnil(L, -1)) {
        const char *msg = lua_tostring(L, -1);
        if (msg == nullptr)
            msg = "(error object is not a string)";
        printMessage(msg);
        lua_pop(L, 1);
    }
    return status;
}

// Message handler: adds a stack traceback when the debug library offers one.
int addTraceback(lua_State *L) {
    if (!lua_isstring(L, 1))
        return 1;  // keep a non-string error value as it is
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);  // skip this handler
    lua_call(L, 2, 1);
    return 1;
}

// Calls the function below the narg arguments with the traceback handler.
int callWithTraceback(lua_State *L, int narg, int nresults) {
    int base = lua_gettop(L) - narg;
    lua_pushcfunction(L, addTraceback);
    lua_insert(L, base);
    int status = lua_pcall(L, narg, nresults, base);
    lua_remove(L, base);
    if (status != 0)
        lua_gc(L, LUA_GCCOLLECT, 0);  // the failed code may have left much garbage
    return status;
}

void printVersion() {
    printf("%s  %s\n", LUA_RELEASE, LUA_COPYRIGHT);
    fflush(stdout);
}

int runChunk(lua_State *L, int status) {
    if (status == 0)
        status = callWithTraceback(L, 0, 0);
    return report(L, status);
}

int runFile(lua_State *L, const char *name) {
    return runChunk(L, luaL_loadfile(L, name));
}

int runString(lua_State *L, const char *s, const char *name) {
    return runChunk(L, luaL_loadbuffer(L, s, strlen(s), name));
}

int requireLibrary(lua_State *L, const char *name) {
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    return report(L, callWithTraceback(L, 1, 0));
}

// ---- Interactive prompt ----

const char *promptText(lua_State *L, bool first_line) {
    lua_getglobal(L, first_line ? "_PROMPT" : "_PROMPT2");
    const char *p = lua_tostring(L, -1);
    if (p == nullptr)
        p = first_line ? "> " : ">> ";
    lua_pop(L, 1);  // the prompt string stays alive in the globals or is a literal
    return p;
}

// A compile error that stopped at the end of the input: more lines may complete it.
bool isIncomplete(lua_State *L, int status) {
    if (status != LUA_ERRSYNTAX)
        return false;
    size_t len;
    const char *msg = lua_tolstring(L, -1, &len);
    const char *mark = "'<eof>'";
    size_t marklen = strlen(mark);
    if (msg != nullptr && len >= marklen && strcmp(msg + len - marklen, mark) == 0) {
        lua_pop(L, 1);
        return true;
    }
    return false;
}

// Reads one line without its newline into a pushed string; false at the end of input.
bool pushInputLine(lua_State *L, bool first_line) {
    fputs(promptText(L, first_line), stdout);
    fflush(stdout);
    std::string line;
    char block[kMaxInputLine];
    bool got_any = false;
    while (fgets(block, sizeof(block), stdin) != nullptr) {
        got_any = true;
        line += block;
        if (!line.empty() && line.back() == '\n')
            break;
    }
    if (!got_any)
        return false;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (first_line && !line.empty() && line[0] == '=')
        line = "return " + line.substr(1);  // "=expr" prints the expression
    lua_pushlstring(L, line.data(), line.size());
    return true;
}

// Reads lines until they form a complete chunk; leaves the compile status with the chunk or
// the message on top, or returns -1 at the end of input.
int loadInputLine(lua_State *L) {
    lua_settop(L, 0);
    if (!pushInputLine(L, true))
        return -1;
    int status;
    for (;;) {
        size_t len;
        const char *text = lua_tolstring(L, 1, &len);
        status = luaL_loadbuffer(L, text, len, "=stdin");
        if (!isIncomplete(L, status))
            break;
        if (!pushInputLine(L, false))
            return -1;
        lua_pushliteral(L, "\n");
        lua_insert(L, -2);
        lua_concat(L, 3);  // text so far, newline, new line
    }
    lua_remove(L, 1);  // the text
    return status;
}

void runInteractive(lua_State *L) {
    const char *saved = g_progname;
    g_progname = nullptr;  // messages at the prompt carry no program name
    int status;
    while ((status = loadInputLine(L)) != -1) {
        if (status == 0)
            status = callWithTraceback(L, 0, LUA_MULTRET);
        report(L, status);
        if (status == 0 && lua_gettop(L) > 0) {
            lua_getglobal(L, "print");
            lua_insert(L, 1);
            if (lua_pcall(L, lua_gettop(L) - 1, 0, 0) != 0)
                printMessage(lua_pushfstring(L, "error calling 'print' (%s)", lua_tostring(L, -1)));
        }
    }
    lua_settop(L, 0);
    fputs("\n", stdout);
    fflush(stdout);
    g_progname = saved;
}

// ---- Command line ----

int runInitVariable(lua_State *L) {
    const char *init = getenv("LUA_INIT");
    if (init == nullptr)
        return 0;
    if (init[0] == '@')
        return runFile(L, init + 1);
    return runString(L, init, "=LUA_INIT");
}

// Builds the global table arg (the script at 0, its arguments after it, the interpreter and
// the options before it) and pushes the script's arguments; returns their count.
int pushScriptArguments(lua_State *L, char **argv, int argc, int script) {
    int nargs = argc - script - 1;
    luaL_checkstack(L, nargs + 3, "too many arguments to script");
    for (int i = script + 1; i < argc; i++)
        lua_pushstring(L, argv[i]);
    lua_createtable(L, nargs, script + 1);
    for (int i = 0; i < argc; i++) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - script);
    }
    lua_setglobal(L, "arg");
    return nargs;
}

int runScript(lua_State *L, char **argv, int argc, int script) {
    const char *fname = argv[script];
    if (strcmp(fname, "-") == 0 && strcmp(argv[script - 1], "--") != 0)
        fname = nullptr;  // standard input
    int nargs = pushScriptArguments(L, argv, argc, script);
    int status = luaL_loadfile(L, fname);
    lua_insert(L, -(nargs + 1));
    if (status == 0)
        status = callWithTraceback(L, nargs, 0);
    else
        lua_pop(L, nargs);
    return report(L, status);
}

// The outcome of checking the command line before anything runs.
struct OptionScan {
    int script = 0;            // index of the script in argv, 0 when there is none
    bool interactive = false;  // -i: the prompt after the script
    bool version = false;      // -v (or -i): print the version line
    bool execute = false;      // some -e was given, so no default prompt
    bool help = false;         // --help: print the usage and stop
    bool bad = false;          // an unknown option or a missing option value
};

// Checks the options without running anything; -e and -l run later, in their order.
OptionScan scanOptions(char **argv, int argc) {
    OptionScan scan;
    int i;
    for (i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-')
            break;  // the script
        if (a[1] == '\0')
            break;  // "-": standard input is the script
        if (strcmp(a, "--") == 0) {
            i++;
            break;
        }
        if (strcmp(a, "--help") == 0) {
            scan.help = true;
            return scan;
        }
        if (a[2] != '\0' && a[1] != 'e' && a[1] != 'l') {
            scan.bad = true;
            return scan;
        }
        switch (a[1]) {
        case 'i':
            scan.interactive = true;
            scan.version = true;
            break;
        case 'v':
            scan.version = true;
            break;
        case 'e':
        case 'l':
            if (a[1] == 'e')
                scan.execute = true;
            if (a[2] == '\0') {
                i++;
                if (i >= argc) {
                    scan.bad = true;
                    return scan;
                }
            }
            break;
        default:
            scan.bad = true;
            return scan;
        }
    }
    scan.script = i < argc ? i : 0;
    return scan;
}

// Runs the -e and -l options in order, up to the script; non-zero on the first failure.
int runOptions(lua_State *L, char **argv, int limit) {
    for (int i = 1; i < limit; i++) {
        const char *a = argv[i];
        if (a[0] != '-' || strcmp(a, "--") == 0)
            break;
        if (a[1] != 'e' && a[1] != 'l')
            continue;
        const char *value = a[2] != '\0' ? a + 2 : argv[++i];
        int status = a[1] == 'e' ? runString(L, value, "=(command line)") : requireLibrary(L, value);
        if (status != 0)
            return status;
    }
    return 0;
}

int protectedMain(lua_State *L) {
    Arguments *args = static_cast<Arguments *>(lua_touserdata(L, 1));
    char **argv = args->argv;
    int argc = args->argc;
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0')
        g_progname = argv[0];
    OptionScan scan = scanOptions(argv, argc);
    if (scan.help) {
        printUsage(stdout);
        args->status = 0;
        return 0;
    }
    if (scan.bad) {
        printUsage(stderr);
        args->status = 1;
        return 0;
    }
    lua_gc(L, LUA_GCSTOP, 0);  // no collection while the libraries are being opened
    luaL_openlibs(L);
    lua_gc(L, LUA_GCRESTART, 0);
    args->status = runInitVariable(L);
    if (args->status != 0)
        return 0;
    if (scan.version)
        printVersion();
    args->status = runOptions(L, argv, scan.script > 0 ? scan.script : argc);
    if (args->status != 0)
        return 0;
    if (scan.script > 0) {
        args->status = runScript(L, argv, argc, scan.script);
        if (args->status != 0)
            return 0;
    }
    if (scan.interactive) {
        runInteractive(L);
    } else if (scan.script == 0 && !scan.execute && !scan.version) {
        if (isatty(STDIN_FILENO)) {
            printVersion();
            runInteractive(L);
        } else {
            args->status = runFile(L, nullptr);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    tuneAllocatorForCollector();
    lua_State *L = luaL_newstate();
    if (L == nullptr) {
        printMessage("cannot create state: not enough memory");
        return EXIT_FAILURE;
    }
    Arguments args{argc, argv, 0};
    int status = lua_cpcall(L, protectedMain, &args);
    report(L, status);
    lua_close(L);
    return (status != 0 || args.status != 0) ? EXIT_FAILURE : EXIT_SUCCESS;
}
