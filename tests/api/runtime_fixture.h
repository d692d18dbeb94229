// tests/api/runtime_fixture.h: a state with a controllable allocator for the tests of the
// runtime structures (strings, tables, functions, memory, conversions), and a way to run
// internal calls that raise under protection.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/playpen.h"
#include "engine/state.h"

// Passes every request to the C library unless told to refuse: all requests (fail) or those
// above a size (cap, so that huge requests that pass the size checks are refused, not made).
struct TestAllocator {
    bool fail = false;
    bool fail_shrink = false;  // refuse to make an existing block smaller
    size_t cap = static_cast<size_t>(1) << 30;
    int refused = 0;

    static void *allocate(void *ud, void *block, size_t osize, size_t nsize) {
        TestAllocator *a = static_cast<TestAllocator *>(ud);
        if (nsize == 0) {
            free(block);
            return nullptr;
        }
        if (a->fail || nsize > a->cap || (a->fail_shrink && block != nullptr && nsize < osize)) {
            a->refused++;
            return nullptr;
        }
        return realloc(block, nsize);
    }
};

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(TestAllocator::allocate, &alloc);
        ASSERT_NE(L, nullptr);
        g = L->shared;
    }
    // lua_close frees everything and checks that the byte count returns to the main block.
    void TearDown() override { lua_close(L); }

    // Runs body(L) under protection. Returns the status; the error message goes to *message.
    template <typename F>
    int protect(F body, std::string *message = nullptr) {
        struct Context {
            F *body;
        } context{&body};
        int status = lua_cpcall(
            L,
            [](lua_State *L1) -> int {
                Context *c = static_cast<Context *>(lua_touserdata(L1, 1));
                (*c->body)(L1);
                return 0;
            },
            &context);
        if (status != 0) {
            const char *text = lua_tostring(L, -1);
            if (message != nullptr) *message = text != nullptr ? text : "(not a string)";
            lua_pop(L, 1);
        }
        return status;
    }

    // The message of the error raised by body, or "(no error)".
    template <typename F>
    std::string errorOf(F body) {
        std::string message = "(no error)";
        protect(body, &message);
        return message;
    }

    // Keeps an object reachable for the collector by putting it on the stack.
    void anchor(ObjectHeader *o) {
        setObject(L->top, o);
        L->top++;
    }

    TestAllocator alloc;
    lua_State *L = nullptr;
    SharedState *g = nullptr;
};
