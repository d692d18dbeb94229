// tests/api/alloc_failure_test.cpp: an allocator that refuses its Nth request, for every N
// that an operation reaches: the operation either succeeds or fails with LUA_ERRMEM and
// "not enough memory", the state stays usable, and closing it returns every byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/call.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

const char *readString(lua_State *, void *ud, size_t *size) {
    const char **s = static_cast<const char **>(ud);
    if (*s == nullptr) return nullptr;
    const char *chunk = *s;
    *size = std::strlen(chunk);
    *s = nullptr;
    return chunk;
}

struct Operation {
    const char *name;
    lua_CFunction body;  // run by lua_cpcall
};

int opCreateTable(lua_State *L) {
    lua_createtable(L, 20, 20);
    for (int i = 1; i <= 40; i++) {
        lua_pushinteger(L, i);
        lua_rawseti(L, -2, i);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, "kept table");
    return 0;
}

int opPushString(lua_State *L) {
    for (int i = 0; i < 50; i++) lua_pushfstring(L, "string number %d with some length", i);
    lua_concat(L, 50);
    lua_setfield(L, LUA_GLOBALSINDEX, "kept string");
    return 0;
}

int yieldOne(lua_State *L) { return lua_yield(L, 1); }

// A failure caught inside an operation must be a memory error with its fixed message.
void expectMemoryError(lua_State *L, int status) {
    if (status == 0 || status == LUA_YIELD) return;
    EXPECT_EQ(status, LUA_ERRMEM);
    const char *message = lua_tostring(L, -1);
    EXPECT_STREQ(message != nullptr ? message : "(none)", "not enough memory");
}

int opNewThread(lua_State *L) {
    lua_State *co = lua_newthread(L);
    // Allocations happen on L: co has no recovery point of its own outside lua_resume, so a
    // memory error raised on it would go to the panic function.
    lua_pushcfunction(L, yieldOne);
    lua_pushinteger(L, 5);
    lua_xmove(L, co, 2);
    expectMemoryError(co, lua_resume(co, 1));
    lua_setfield(L, LUA_REGISTRYINDEX, "kept thread");
    return 0;
}

int opNestedPcall(lua_State *L) {
    lua_pushcfunction(L, opCreateTable);
    expectMemoryError(L, lua_pcall(L, 0, 0, 0));
    return 0;
}

int opClosureAndUserdata(lua_State *L) {
    lua_newuserdata(L, 100);
    lua_pushstring(L, "upvalue text");
    lua_newtable(L);
    lua_pushcclosure(L, opCreateTable, 3);
    lua_setfield(L, LUA_GLOBALSINDEX, "kept closure");
    return 0;
}

int opGrowStack(lua_State *L) {
    EXPECT_EQ(lua_checkstack(L, 3000), 1);
    for (int i = 0; i < 3000; i++) lua_pushinteger(L, i);
    return 0;
}

int opLoadAndRun(lua_State *L) {
    const char *source = "local t = {} for i = 1, 30 do t[i] = 'v' .. i end return #t";
    int status = lua_load(L, readString, &source, "=chunk");
    expectMemoryError(L, status);
    if (status == 0) lua_call(L, 0, 1);
    return 0;
}

const Operation kOperations[] = {
    {"createtable", opCreateTable},
    {"pushstring", opPushString},
    {"newthread", opNewThread},
    {"nested pcall", opNestedPcall},
    {"closure and userdata", opClosureAndUserdata},
    {"grow stack", opGrowStack},
    {"load and run", opLoadAndRun},
};

class AllocFailureTest : public EngineTest {
protected:
    // The state works normally: a table, a string and a call.
    void expectUsable(const char *name, long n) {
        int top = lua_gettop(L);
        lua_newtable(L);
        lua_pushstring(L, "value");
        lua_setfield(L, -2, "key");
        lua_getfield(L, -1, "key");
        EXPECT_STREQ(lua_tostring(L, -1), "value") << name << " N=" << n;
        lua_settop(L, top);
        EXPECT_EQ(L->native_depth, 0) << name << " N=" << n;
        EXPECT_EQ(L->frame, L->frames) << name << " N=" << n;
        EXPECT_EQ(L->error_jump, nullptr) << name << " N=" << n;
    }
};

TEST_F(AllocFailureTest, EveryRequestOfAnOperationMayFail) {
    for (const Operation &op : kOperations) {
        long failures = 0;
        for (long n = 1;; n++) {
            closeState();
            L = lua_newstate(CountingAllocator::allocate, &alloc);
            ASSERT_NE(L, nullptr);
            long refused_before = alloc.refused;
            alloc.refuseNth(n);
            int status = lua_cpcall(L, op.body, nullptr);
            bool refused = alloc.refused > refused_before;
            alloc.allowAll();
            if (!refused) {
                EXPECT_EQ(status, 0) << op.name << " N=" << n << ": " << text(-1);
                break;
            }
            failures++;
            if (status != 0) {
                EXPECT_EQ(status, LUA_ERRMEM) << op.name << " N=" << n << ": " << text(-1);
                EXPECT_EQ(text(-1), "not enough memory") << op.name << " N=" << n;
                EXPECT_EQ(lua_gettop(L), 1) << op.name << " N=" << n;
                lua_pop(L, 1);
            }
            expectUsable(op.name, n);
            // The collector must still be sound: a full cycle over what is left.
            lua_gc(L, LUA_GCCOLLECT, 0);
            expectUsable(op.name, n);
            ASSERT_LT(n, 20000) << op.name;
        }
        EXPECT_GT(failures, 0) << op.name << " allocated nothing";
    }
}

// The same under repeated failure: once memory is gone, every allocation fails until it comes
// back, and the state recovers.
TEST_F(AllocFailureTest, MemoryGoneForAWhile) {
    for (const Operation &op : kOperations) {
        alloc.refuseNth(2, true);  // the first request is lua_cpcall's closure
        int status = lua_cpcall(L, op.body, nullptr);
        alloc.allowAll();
        EXPECT_TRUE(status == LUA_ERRMEM || status == 0) << op.name;
        lua_settop(L, 0);
        expectUsable(op.name, 2);
        EXPECT_EQ(lua_cpcall(L, op.body, nullptr), 0) << op.name << ": " << text(-1);
        lua_settop(L, 0);
    }
}

}  // namespace
}  // namespace engine_test
