// host/main.cpp: the playpen program: brings up SDL, creates the interpreter, registers the
// host modules, runs base/lua/init.lua and then drives its global `main` as a coroutine, one
// resume per turn, holding the SDL audio lock during each resume.
#include <cstdlib>

#include "engine/allocator.h"
#include "host/host.h"

namespace {

constexpr Uint32 kInitFlags = SDL_INIT_AUDIO | SDL_INIT_VIDEO;

lua_State *startInterpreter() {
    lua_State *L = luaL_newstate();
    if (L == nullptr) {
        // Without an interpreter there is nothing to report through: say so and stop.
        showErrorBox("not enough memory");
        appendErrorLog("not enough memory");
        exit(1);
    }
    lua_atpanic(L, report_error);
    luaL_openlibs(L);
    lua_settop(L, 0);
    registerVideoAndTexture(L);
    registerAudio(L);
    registerInput(L);
    registerBuffer(L);
    return L;
}

// Runs main until it returns or fails; returns the final status. The error text, when there
// is one, is taken while the audio lock is still held (the callback may run otherwise).
int runMain(lua_State *T, std::string *error_text) {
    for (;;) {
        SDL_LockAudio();
        int status = lua_resume(T, 0);
        if (status != LUA_YIELD && status != 0) *error_text = reportText(T, -1);
        SDL_UnlockAudio();
        if (status != LUA_YIELD) return status;
        SDL_PauseAudio(0);
    }
}

}  // namespace

int main() {
    tuneAllocatorForCollector();
    hostMarkMainThread();
    SDL_Init(kInitFlags);
    atexit(SDL_Quit);
    lua_State *L = startInterpreter();
    if (luaL_loadfile(L, "base/lua/init.lua") != 0) lua_error(L);
    lua_call(L, 0, 0);
    lua_State *T = lua_newthread(L);  // stays on L's stack, which keeps it reachable
    lua_getfield(T, LUA_GLOBALSINDEX, "main");
    std::string error_text;
    if (runMain(T, &error_text) != 0) {
        SDL_PauseAudio(1);
        showErrorBox(error_text);
        appendErrorLog(error_text);
    }
    SDL_Quit();
    return 0;
}
