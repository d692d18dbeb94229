// tools/run.cpp: playpen-run, the standalone interpreter: runs a script file, chunks given on
// the command line or standard input, with the standard libraries open, and offers an
// interactive prompt with line editing at a terminal. Everything runs inside one protected
// call so that errors are reported here and not by the panic function. Ctrl+C interrupts the
// running chunk with an error; SIGTERM flushes the open files before the process ends.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if PLAYPEN_LINE_EDITING
#include <dlfcn.h>
#include <editline/readline.h>
#endif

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

// ---- Interruption and termination ----
// A signal handler may not run script code, so SIGINT and SIGTERM arriving while a chunk runs
// install a hook that acts at the next call, return or instruction (a long pattern match
// reports its steps to the count hook too). Hooks belong to threads: the handler arms the main
// thread and every coroutine being resumed (lua_runningthread), so a running coroutine is
// stopped, and so is its resumer when it leaves without running anything more. Each armed
// thread keeps its own hook aside. The signal hook puts those back on the threads that are
// surely alive (its own, the main thread and the ones being resumed), then raises
// "interrupted!" for SIGINT, or flushes every open file and ends the process by SIGTERM. An
// armed coroutine that left before the hook acted may have been collected since: it keeps the
// signal hook, which puts its own hook back when it next runs. Both handlers reset themselves
// to the default action when they run, so a second signal before the hook has acted ends the
// process at once. While no chunk runs, SIGINT has its default action and SIGTERM flushes and
// ends the process directly.

lua_State *g_state = nullptr;                  // the main thread, which runs every chunk
volatile sig_atomic_t g_chunk_running = 0;     // 1 while callWithTraceback runs a chunk
volatile sig_atomic_t g_pending_signal = 0;    // SIGINT or SIGTERM waiting for the hook

// A thread that got the signal hook, with the script's own hook put aside.
struct ArmedThread {
    lua_State *thread;  // null once its own hook is back
    lua_Hook hook;
    int mask;
    int count;
};

// Slot 0 is the main thread's. Each resume through the coroutine library adds a level of
// native calls, and resumes stop at 200 levels, so one chain has fewer than 200 coroutines;
// the other slots leave room for armed coroutines that left before the hook acted.
constexpr int kMaxArmed = 256;
ArmedThread g_armed[kMaxArmed];

// Flushes every open output file, then ends the process by SIGTERM, as if it had not been
// caught, so that the parent sees the usual status.
// From the handler (no chunk running: the program waits for input or is about to exit) the
// flush is not strictly safe for signals, but losing the data is the certain alternative.
[[noreturn]] void terminateFlushed() {
    fflush(nullptr);
    signal(SIGTERM, SIG_DFL);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, nullptr);  // blocked while its handler runs
    raise(SIGTERM);
    _exit(128 + SIGTERM);  // not reached: the default action ends the process
}

// The error names the innermost script position, where the script was stopped: the hook runs
// as part of the interrupted function (or of the native function it was in).
void raiseInterrupted(lua_State *L) {
    lua_pushliteral(L, "");  // the position, when some script frame has one
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); level++) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pop(L, 1);
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            break;
        }
    }
    lua_pushliteral(L, "interrupted!");
    lua_concat(L, 2);
    lua_error(L);
}

void actOnSignal(lua_State *L, lua_Debug *);

// The slot that holds th: the main thread's, or the one th was armed in; when there is none,
// a free slot if free_one is set, else null.
ArmedThread *armedSlot(lua_State *th, bool free_one) {
    if (th == g_state)
        return &g_armed[0];
    ArmedThread *unused = nullptr;
    for (int i = 1; i < kMaxArmed; i++) {
        if (g_armed[i].thread == th)
            return &g_armed[i];
        if (g_armed[i].thread == nullptr && unused == nullptr)
            unused = &g_armed[i];
    }
    return free_one ? unused : nullptr;
}

// From the handler: gives th the signal hook, keeping its own aside. A slot left by an armed
// thread that never ran again is taken over when its address comes back.
void armThread(lua_State *th) {
    if (lua_gethook(th) == actOnSignal)
        return;  // armed already, or a coroutine that inherited the hook
    ArmedThread *slot = armedSlot(th, true);
    if (slot == nullptr)
        return;  // no room: th is stopped once control is back in an armed thread
    *slot = {th, lua_gethook(th), lua_gethookmask(th), lua_gethookcount(th)};
    lua_sethook(th, actOnSignal, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

// Puts back the hook th had when it was armed; false when th holds no slot. A hook that the
// script set on th meanwhile (from a hook function of another thread) stays.
bool restoreArmed(lua_State *th) {
    ArmedThread *slot = armedSlot(th, false);
    if (slot == nullptr || slot->thread != th)
        return false;
    if (lua_gethook(th) == actOnSignal)
        lua_sethook(th, slot->hook, slot->mask, slot->count);
    slot->thread = nullptr;
    return true;
}

// Puts the script's hooks back on L, where the signal hook runs, and on the main thread and the
// coroutines being resumed, which are all alive.
void restoreScriptHooks(lua_State *L) {
    if (!restoreArmed(L)) {
        // A coroutine made after the signal inherited the hook; it gets the main thread's.
        const ArmedThread &main_thread = g_armed[0];
        lua_sethook(L, main_thread.hook, main_thread.mask, main_thread.count);
    }
    restoreArmed(g_state);
    for (int level = 0; lua_State *th = lua_runningthread(g_state, level); level++)
        restoreArmed(th);
}

// Keeps the handlers, which change the same hooks and slots, from running meanwhile.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        sigprocmask(SIG_BLOCK, &both, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t old_;
};

void actOnSignal(lua_State *L, lua_Debug *) {
    int sig;
    {
        SignalsHeld held;
        restoreScriptHooks(L);
        sig = g_pending_signal;
        g_pending_signal = 0;
    }
    if (sig == SIGTERM)
        terminateFlushed();
    if (sig == SIGINT)
        raiseInterrupted(L);
}

void onSignal(int sig) {
    if (!g_chunk_running) {
        if (sig == SIGTERM)
            terminateFlushed();
        return;
    }
    armThread(g_state);
    for (int level = 0; lua_State *th = lua_runningthread(g_state, level); level++)
        armThread(th);
    if (g_pending_signal != SIGTERM)
        g_pending_signal = sig;  // termination wins over an interrupt
}

// No SA_RESTART: a blocking read returns early, so a script waiting for input sees the hook.
// Neither handler interrupts the other.
void setSignalAction(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(sig, &action, nullptr);
}

void armSignals() {
    g_pending_signal = 0;
    g_chunk_running = 1;
    setSignalAction(SIGINT, onSignal);
    setSignalAction(SIGTERM, onSignal);
}

// After a chunk: a signal that came too late for the hook to act is handled here. The handlers
// leave the slots alone from now on.
void disarmSignals() {
    setSignalAction(SIGINT, SIG_DFL);
    g_chunk_running = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    restoreArmed(g_state);
    if (g_pending_signal == SIGTERM)
        terminateFlushed();
    g_pending_signal = 0;
    setSignalAction(SIGTERM, onSignal);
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
    armSignals();
    int status = lua_pcall(L, narg, nresults, base);
    disarmSignals();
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

#if PLAYPEN_LINE_EDITING
// The two functions of the line editor the prompt uses, null until it is loaded.
struct LineEditor {
    decltype(&::readline) read_line;
    decltype(&::add_history) add_history;
};
LineEditor g_editor{nullptr, nullptr};

// Loads the line editor when the prompt reads a terminal, not at start-up: scripts then never
// map it and the libraries it needs (about 0.5 MB of resident memory). False when it is absent.
bool loadLineEditor() {
    void *lib = dlopen(PLAYPEN_LINE_EDITOR, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        return false;
    g_editor.read_line = reinterpret_cast<decltype(&::readline)>(dlsym(lib, "readline"));
    g_editor.add_history = reinterpret_cast<decltype(&::add_history)>(dlsym(lib, "add_history"));
    return g_editor.read_line != nullptr && g_editor.add_history != nullptr;
}
#else
bool loadLineEditor() { return false; }
#endif

// Whether the prompt reads through the line editor: only when standard input is a terminal
// and the editor could be loaded.
bool g_line_editing = false;

// Reads one line without its newline; false at the end of input. The prompt text must stay
// valid while the line is read.
bool readInputLine(const char *prompt, std::string *line) {
#if PLAYPEN_LINE_EDITING
    if (g_line_editing) {
        char *text = g_editor.read_line(prompt);
        if (text == nullptr)
            return false;
        line->assign(text);
        if (text[0] != '\0')
            g_editor.add_history(text);
        free(text);
        return true;
    }
#endif
    fputs(prompt, stdout);
    fflush(stdout);
    line->clear();
    char block[kMaxInputLine];
    bool got_any = false;
    while (fgets(block, sizeof(block), stdin) != nullptr) {
        got_any = true;
        line->append(block);
        if (line->back() == '\n')
            break;
    }
    if (!got_any)
        return false;
    if (!line->empty() && line->back() == '\n')
        line->pop_back();
    return true;
}

// Compiles typed text, never as a precompiled chunk: a line that starts with the escape byte
// (a cursor key without the line editor sends one) is source text with an unexpected symbol.
int loadTypedText(lua_State *L, const std::string &text) {
    if (!text.empty() && text[0] == '\x1b') {
        std::string source = " " + text;
        return luaL_loadbuffer(L, source.data(), source.size(), "=stdin");
    }
    return luaL_loadbuffer(L, text.data(), text.size(), "=stdin");
}

// Reads lines until they form a complete chunk; leaves the compile status with the chunk or
// the message on top, or returns -1 at the end of input. A first line that is an expression
// becomes a chunk returning its values, so that they are printed; "=expr" does the same.
int loadInputLine(lua_State *L) {
    lua_settop(L, 0);
    std::string text;
    if (!readInputLine(promptText(L, true), &text))
        return -1;
    if (!text.empty() && text[0] == '=') {
        text.replace(0, 1, "return ");
    } else {
        if (loadTypedText(L, "return " + text) == 0)
            return 0;
        lua_pop(L, 1);
    }
    for (;;) {
        int status = loadTypedText(L, text);
        if (!isIncomplete(L, status))
            return status;
        std::string more;
        if (!readInputLine(promptText(L, false), &more))
            return -1;
        text += "\n" + more;
    }
}

void runInteractive(lua_State *L) {
    g_line_editing = isatty(STDIN_FILENO) != 0 && loadLineEditor();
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
    std::string problem;       // what is wrong with the command line; empty when nothing
};

std::string unrecognizedOption(const char *option) {
    return std::string("unrecognized option '") + option + "'";
}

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
            scan.problem = unrecognizedOption(a);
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
                    scan.problem = std::string("'") + a + "' needs an argument";
                    return scan;
                }
            }
            break;
        default:
            scan.problem = unrecognizedOption(a);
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
    if (!scan.problem.empty()) {
        printMessage(scan.problem.c_str());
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
    g_state = L;
    setSignalAction(SIGTERM, onSignal);
    Arguments args{argc, argv, 0};
    int status = lua_cpcall(L, protectedMain, &args);
    report(L, status);
    lua_close(L);
    return (status != 0 || args.status != 0) ? EXIT_FAILURE : EXIT_SUCCESS;
}
