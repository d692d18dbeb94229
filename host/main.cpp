// host/main.cpp: the playpen program: reads its arguments (an optional game directory), brings
// up SDL, creates the interpreter, registers the host modules, runs base/lua/init.lua and then
// drives its global `main` as a coroutine, one resume per turn, holding the SDL audio lock
// during each resume. How the process ends otherwise is in host/shutdown.cpp.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/allocator.h"
#include "host/host.h"

namespace {

constexpr const char *kStartupScript = "base/lua/init.lua";
constexpr int kUsageStatus = 2;

// The host modules in their registration order; each leaves the main stack as it found it.
void (*const kHostModules[])(lua_State *) = {
    registerVideoAndTexture,  // video, then texture and the Texture metatable
    registerAudio,            // opens the audio device (paused) and publishes `audio`
    registerInput,
    registerBuffer,
    registerTimer,
};

void printUsage() {
    printf("usage: playpen [GAME_DIR]\n"
           "Runs the game in GAME_DIR (default: the working directory): its base/lua/init.lua\n"
           "defines the function main, which runs one frame per coroutine.yield().\n"
           "  --help     show this help and exit\n"
           "  --version  show version information and exit\n");
}

[[noreturn]] void failUsage(const std::string &line) {
    fprintf(stderr, "playpen: %s\n", line.c_str());
    exit(kUsageStatus);
}

// Handles --help and --version, enters the game directory if one is given and returns the
// window title: the game directory's name, or "playpen" without one.
std::string takeArguments(int argc, char **argv) {
    const char *dir = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help") {
            printUsage();
            exit(0);
        }
        if (arg == "--version") {
            printf("playpen  %s  %s\n", LUA_RELEASE, LUA_COPYRIGHT);
            exit(0);
        }
        if (arg.size() > 1 && arg[0] == '-') failUsage("unknown option '" + arg + "' (see playpen --help)");
        if (dir != nullptr) failUsage("more than one game directory given (see playpen --help)");
        dir = argv[i];
    }
    if (dir == nullptr) return "playpen";
    if (chdir(dir) != 0) failUsage(std::string("cannot enter game directory '") + dir + "': " + strerror(errno));
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (char *cwd = getcwd(nullptr, 0)) {  // "." and ".." name the directory they stand for
        path = cwd;
        free(cwd);
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.empty() ? "playpen" : name;
}

// Without a display SDL falls back to an off-screen driver, and the game would run invisibly
// for ever. Unless the user chose a driver, say so and stop: before SDL_Init when no display is
// named at all (SDL's probing would only add noise), after it when SDL found none.
bool isSet(const char *name) {
    const char *value = getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool sdlFoundDisplay() {
    char name[64] = "";
    return SDL_VideoDriverName(name, sizeof name) != nullptr && strcmp(name, "offscreen") != 0 &&
           strcmp(name, "dummy") != 0;
}

void requireDisplay(bool sdl_started) {
    if (getenv("SDL_VIDEODRIVER") != nullptr) return;  // the user's choice stands
    if (sdl_started ? sdlFoundDisplay() : isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return;
    const char *display = getenv("DISPLAY");
    fprintf(stderr,
            "playpen: no display could be opened (DISPLAY=%s): run it in a desktop session or under "
            "xvfb-run, or choose a video driver with SDL_VIDEODRIVER (e.g. SDL_VIDEODRIVER=offscreen)\n",
            display != nullptr ? display : "unset");
    exit(1);
}

// Puts the game's own module directory into package.path right after "./?.lua" (or first,
// when that entry is missing), so that a game can require the files beside its init.lua.
void addGameModulePath(lua_State *L) {
    const std::string first = "./?.lua";
    const std::string game = "base/lua/?.lua;base/lua/?/init.lua";
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "path");
    std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    std::string wrapped = ";" + path + ";";
    size_t at = wrapped.find(";" + first + ";");
    if (at == std::string::npos)
        path = path.empty() ? game : game + ";" + path;
    else
        path.insert(at + first.size(), ";" + game);  // `at` is where "./?.lua" starts in path
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
}

lua_State *startInterpreter() {
    lua_State *L = luaL_newstate();
    if (L == nullptr) {
        // Without an interpreter there is nothing to report through: say so and stop.
        reportToUser("not enough memory", "not enough memory");
        exit(1);
    }
    lua_atpanic(L, report_error);
    luaL_openlibs(L);
    lua_settop(L, 0);
    if (getenv("LUA_PATH") == nullptr) addGameModulePath(L);
    for (auto registerModule : kHostModules) registerModule(L);
    return L;
}

// Loads and runs the startup script, unprotected: a failure takes the panic path. A file that
// cannot be read is named with the absolute path that was tried.
void runStartupScript(lua_State *L) {
    int status = luaL_loadfile(L, kStartupScript);
    if (status == LUA_ERRFILE) {
        char *cwd = getcwd(nullptr, 0);
        lua_pushfstring(L, "%s (tried %s/%s)", lua_tostring(L, -1), cwd != nullptr ? cwd : "?", kStartupScript);
        free(cwd);
    }
    if (status != 0) lua_error(L);
    lua_call(L, 0, 0);
}

// The report of a failed `main`: the message with the stack traceback of its coroutine (as
// debug.traceback gives it), or the message alone when there is no traceback function.
std::string withTraceback(lua_State *L, int thread_index, const std::string &message) {
    int top = lua_gettop(L);
    std::string text = message;
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_pushvalue(L, thread_index);
        lua_pushlstring(L, message.data(), message.size());
        if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1)) text = reportText(L, -1);
    }
    lua_settop(L, top);
    return text;
}

struct MainFailure {
    std::string shown;   // message and traceback: standard error and the box
    std::string logged;  // the message alone: error.log
};

// Runs main until it returns or fails; returns true when it failed. The error text is taken
// while the audio lock is still held (the callback may run otherwise).
bool runMain(lua_State *L, int thread_index, MainFailure *failure) {
    lua_State *T = lua_tothread(L, thread_index);
    for (;;) {
        audioLockForResume();
        int status = lua_resume(T, 0);
        if (status == LUA_YIELD) {
            timerNoteYield();  // under the lock: audio.callback may read the timer too
        } else if (status != 0) {
            failure->logged = reportText(T, -1);
            failure->shown = withTraceback(L, thread_index, failure->logged);
        }
        audioUnlockAfterResume();
        if (status != LUA_YIELD) return status != 0;
        audioPlay();
        audioLetWaitingCallbackRun();
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string title = takeArguments(argc, argv);
    tuneAllocatorForCollector();
    hostMarkMainThread();
    requireDisplay(false);
    installFatalXErrorHandlers();
    // Video first, then audio: SDL_Init of both fails as a whole when the sound device fails,
    // and video cannot be brought up afterwards. The audio registration reports the failure.
    SDL_Init(SDL_INIT_VIDEO);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    atexit(SDL_Quit);
    installExitHook();
    requireDisplay(true);
    installSignalHandlers();
    videoSetTitle(title);
    lua_State *L = startInterpreter();
    runStartupScript(L);
    lua_State *T = lua_newthread(L);  // stays on L's stack, which keeps it reachable
    int thread_index = lua_gettop(L);
    lua_getfield(T, LUA_GLOBALSINDEX, "main");
    MainFailure failure;
    bool failed;
    if (hostIsCallable(T, -1)) {
        failed = runMain(L, thread_index, &failure);
    } else {
        failure.logged = failure.shown = std::string("main is not a function (a ") + luaL_typename(T, -1) + " value)";
        failed = true;
    }
    if (failed) reportToUser(failure.shown, failure.logged);
    SDL_Quit();
    return failed ? 1 : 0;
}
