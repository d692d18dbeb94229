// fuzz/compile_fuzz.cpp: a libFuzzer target that compiles arbitrary bytes as source text. Every
// input must either compile or fail with a syntax error (or a memory error from the cap below):
// never crash, hang, overflow the machine stack or leak. Each input gets a fresh state over a
// counting allocator, and the state must give back every byte when it is closed. Code that
// compiles is also run, without libraries and with an instruction budget, so that code the
// interpreter cannot execute safely shows up too. Build and run: see fuzz/README.md.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/playpen.h"
#include "fuzz/harness.h"

namespace {

constexpr size_t kMemoryCap = 64u << 20;  // an input may not make the compiler hold more

constexpr int kBudgetSteps = 200;  // count hooks of 1000 instructions each

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0 && data[0] == 27) return 0;  // precompiled chunks belong to the chunk reader
    fuzz::Counter counter{kMemoryCap};
    lua_State *L = lua_newstate(fuzz::countingAlloc, &counter);
    if (L == nullptr) return 0;
    const int status = luaL_loadbuffer(L, reinterpret_cast<const char *>(data), size, "=fuzz");
    // The vector limits ("constant table overflow" and the like) are run-time errors.
    if (status != 0 && status != LUA_ERRSYNTAX && status != LUA_ERRMEM && status != LUA_ERRRUN) {
        std::fprintf(stderr, "unexpected status %d: %s\n", status, lua_tostring(L, -1));
        std::abort();
    }
    if (status != 0 && lua_type(L, -1) != LUA_TSTRING) std::abort();  // the message is a string
    if (status == 0) {
        fuzz::g_budget = kBudgetSteps;
        lua_sethook(L, fuzz::countHook, LUA_MASKCOUNT, 1000);
        lua_pcall(L, 0, 0, 0);  // any error is fine; a crash is not
    }
    lua_close(L);
    if (counter.live != 0) {
        std::fprintf(stderr, "%zu bytes not returned\n", counter.live);
        std::abort();
    }
    return 0;
}
