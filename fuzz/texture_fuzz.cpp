// fuzz/texture_fuzz.cpp: a libFuzzer target for image files given to `texture.load` (every
// format the host's loader reads: BMP, and whatever else it is taught). The fuzzer's bytes are
// the file; it is written to an in-memory file and loaded through the real host module under
// lua_pcall; a texture that loads is then read back (size, palette), copied, blitted into a
// created texture and saved to the in-memory file, all without a window (SDL's dummy video
// driver). Errors are fine; crashes and leaks of the interpreter's memory are not.
// Build and run: see fuzz/README.md.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "host/host.h"

namespace {

constexpr size_t kMemoryCap = 32u << 20;  // the interpreter's share; SDL's pixels are its own
constexpr int kHookInterval = 100;
constexpr int kBudgetHooks = 200;

// The in-memory file the input is written to, and its path for fopen.
int g_file = -1;
std::string g_path;

// What a script does with a texture it loaded: every method that needs no OpenGL context.
const char kScript[] =
    "local path = ...\n"
    "local tex = texture.load(path)\n"
    "if tex == nil then return end\n"
    "local w, h = tex:w(), tex:h()\n"
    "local colours = tex:palette()\n"
    "if colours then\n"
    "  tex:palette(0, tex:palette(#colours) or 0)\n"
    "  tex:palette(1, {0xFF0000, 0x00FF00})\n"
    "end\n"
    "local copy = tex:copy()\n"
    "local canvas = texture.create(64, 32)\n"
    "canvas:blit(tex, {0, 0, w, h})\n"
    "canvas:blit(copy, {math.floor(w / 2), math.floor(h / 2), w, h}, {-3, 5})\n"
    "copy:blit(canvas, {0, 0, 64, 32}, {w - 1, h - 1})\n"
    "copy:save(path)\n"
    "copy:__gc()\n"
    "tex:__gc()\n"
    "texture.load(path)\n";

}  // namespace

// An allocation too large for the address space fails as it would in a process without the
// sanitizer: SDL then reports that the file could not be loaded.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        std::abort();
    }
    g_file = memfd_create("texture_fuzz", 0);
    if (g_file < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    hostMarkMainThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ftruncate(g_file, 0) != 0 || pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    fuzz::Counter counter{kMemoryCap};
    lua_State *L = lua_newstate(fuzz::countingAlloc, &counter);
    if (L == nullptr) return 0;
    lua_pushcfunction(L, [](lua_State *S) {
        for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_math}) {
            lua_pushcfunction(S, open);
            lua_call(S, 0, 0);
        }
        registerTexture(S);
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) == 0) {
        if (luaL_loadbuffer(L, kScript, sizeof kScript - 1, "=texture_fuzz") != 0) std::abort();
        lua_pushstring(L, g_path.c_str());
        fuzz::g_budget = kBudgetHooks;
        lua_sethook(L, fuzz::countHook, LUA_MASKCOUNT, kHookInterval);
        lua_pcall(L, 1, 0, 0);  // an error is fine; a crash is not
    }
    lua_close(L);
    if (counter.live != 0) {
        std::fprintf(stderr, "%zu bytes not returned\n", counter.live);
        std::abort();
    }
    return 0;
}
