// fuzz/chunk_fuzz.cpp: a libFuzzer target for the precompiled chunk reader and the verifier of
// loaded code. Every input is loaded as a precompiled chunk; it must load or fail with a syntax
// error (or a memory error from the cap below), never crash, hang or leak. What loads is dumped
// and loaded again (a verified function must survive the round trip) and then run with the
// harmless libraries under an instruction budget, so that code the verifier lets through but the
// interpreter cannot execute safely shows up too.
//
// Inputs that do not start with the ESC byte get the valid 12-byte header put in front, so that
// the mutations mostly reach the function records; inputs starting with ESC are taken as they
// are, so that the header test is fuzzed too. Build and run: see fuzz/README.md.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/playpen.h"

namespace {

constexpr size_t kMemoryCap = 64u << 20;  // a chunk and what it runs may not hold more
constexpr int kHookInterval = 1000;       // instructions between two count hooks
constexpr int kBudgetHooks = 200;         // count hooks before the run is stopped

const unsigned char kHeader[12] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 8, 0};

struct Counter {
    size_t live = 0;  // bytes currently handed out
};

// Refuses any request that would take the live byte count above the cap.
void *countingAlloc(void *ud, void *block, size_t osize, size_t nsize) {
    Counter *c = static_cast<Counter *>(ud);
    const size_t old = block != nullptr ? osize : 0;
    if (nsize == 0) {
        std::free(block);
        c->live -= old;
        return nullptr;
    }
    if (c->live - old + nsize > kMemoryCap) return nullptr;
    void *p = std::realloc(block, nsize);
    if (p != nullptr) c->live = c->live - old + nsize;
    return p;
}

int g_budget = 0;

void countHook(lua_State *L, lua_Debug *) {
    if (--g_budget > 0) return;
    g_budget = 1;  // stays spent: every later count hook of this run raises again
    lua_pushstring(L, "instruction budget spent");
    lua_error(L);
}

struct Piece {
    const char *data;
    size_t size;
};

// Hands out the whole input in one piece.
const char *pieceReader(lua_State *, void *ud, size_t *size) {
    Piece *p = static_cast<Piece *>(ud);
    if (p->size == 0) return nullptr;
    *size = p->size;
    p->size = 0;
    return p->data;
}

int appendWriter(lua_State *, const void *p, size_t size, void *ud) {
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
    return 0;
}

int loadBytes(lua_State *L, const char *data, size_t size) {
    Piece piece{data, size};
    return lua_load(L, pieceReader, &piece, "=fuzz");
}

void checkLoadStatus(lua_State *L, int status) {
    if (status == 0) return;
    // A count too large for any block ("memory allocation error: block too big") is a run-time
    // error of the memory manager; everything else the reader finds is a syntax error.
    if (status != LUA_ERRSYNTAX && status != LUA_ERRMEM && status != LUA_ERRRUN) {
        std::fprintf(stderr, "unexpected load status %d: %s\n", status, lua_tostring(L, -1));
        std::abort();
    }
    if (lua_type(L, -1) != LUA_TSTRING) {
        std::fprintf(stderr, "load status %d without a message string\n", status);
        std::abort();
    }
}

// Only libraries that cannot touch files, processes or the environment; the loaders of the
// base library go too, so that a chunk cannot read files either.
void openHarmlessLibraries(lua_State *L) {
    const lua_CFunction openers[] = {luaopen_base, luaopen_table, luaopen_string, luaopen_math};
    for (lua_CFunction open : openers) {
        lua_pushcfunction(L, open);
        if (lua_pcall(L, 0, 0, 0) != 0) std::abort();
    }
    for (const char *name : {"dofile", "loadfile", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string chunk;
    if (size == 0 || data[0] != kHeader[0]) chunk.assign(reinterpret_cast<const char *>(kHeader), sizeof kHeader);
    chunk.append(reinterpret_cast<const char *>(data), size);

    Counter counter;
    lua_State *L = lua_newstate(countingAlloc, &counter);
    if (L == nullptr) return 0;
    lua_pushcfunction(L, [](lua_State *S) {
        openHarmlessLibraries(S);
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) != 0) {  // only the memory cap can make this fail
        lua_close(L);
        return 0;
    }

    int status = loadBytes(L, chunk.data(), chunk.size());
    checkLoadStatus(L, status);
    if (status == 0) {
        // A loaded function dumps, and its dump loads again.
        std::string again;
        if (lua_dump(L, appendWriter, &again) != 0) {
            std::fprintf(stderr, "a loaded function does not dump\n");
            std::abort();
        }
        status = loadBytes(L, again.data(), again.size());
        if (status == LUA_ERRSYNTAX) {
            std::fprintf(stderr, "the dump of a loaded function does not load: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        checkLoadStatus(L, status);
        lua_pop(L, 1);

        g_budget = kBudgetHooks;
        lua_sethook(L, countHook, LUA_MASKCOUNT, kHookInterval);
        lua_pcall(L, 0, 0, 0);  // any error is fine; a crash is not
        lua_sethook(L, nullptr, 0, 0);
    }
    lua_close(L);
    if (counter.live != 0) {
        std::fprintf(stderr, "%zu bytes not returned\n", counter.live);
        std::abort();
    }
    return 0;
}
