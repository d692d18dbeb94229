// tests/api/call_test.cpp: calls through the embedding interface: result adjustment, "__call",
// error statuses and values, message handlers, the nested native-call limits, lua_cpcall,
// stack growth under nested calls, and lua_load with the protected parse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/call.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

class CallTest : public EngineTest {};

int returnThree(lua_State *L) {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    return 3;
}

TEST_F(CallTest, ResultsArePaddedOrTruncated) {
    struct Case {
        int wanted;
        int expected_top;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 5}, {LUA_MULTRET, 3}};
    for (const Case &c : cases) {
        lua_settop(L, 0);
        lua_pushcfunction(L, returnThree);
        lua_call(L, 0, c.wanted);
        ASSERT_EQ(lua_gettop(L), c.expected_top) << c.wanted;
        for (int i = 1; i <= c.expected_top; i++) {
            if (i <= 3)
                EXPECT_EQ(lua_tointeger(L, i), i) << c.wanted;
            else
                EXPECT_EQ(lua_type(L, i), LUA_TNIL) << c.wanted;
        }
    }
}

int recordArguments(lua_State *L) {
    std::string seen;
    for (int i = 1; i <= lua_gettop(L); i++) {
        if (i > 1) seen += ',';
        seen += lua_type(L, i) == LUA_TTABLE ? std::string("table") : std::string(lua_tostring(L, i));
    }
    lua_pushstring(L, seen.c_str());
    return 1;
}

TEST_F(CallTest, CallMetamethodReceivesTheObjectFirst) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, recordArguments);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pushinteger(L, 1);
    lua_pushstring(L, "two");
    lua_call(L, 2, 1);
    EXPECT_EQ(text(-1), "table,1,two");
    // A value without "__call" cannot be called.
    lua_pushinteger(L, 5);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text(-1), "attempt to call a number value");
}

int raiseTable(lua_State *L) {
    lua_newtable(L);
    lua_pushstring(L, "payload");
    lua_setfield(L, -2, "what");
    return lua_error(L);
}

TEST_F(CallTest, ErrorValueReplacesFunctionAndArguments) {
    lua_pushstring(L, "below");
    lua_pushcfunction(L, raiseTable);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_EQ(lua_pcall(L, 2, 3, 0), LUA_ERRRUN);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(text(1), "below");
    ASSERT_EQ(lua_type(L, 2), LUA_TTABLE);
    lua_getfield(L, 2, "what");
    EXPECT_EQ(text(-1), "payload");
    EXPECT_EQ(L->frame, L->frames);
    EXPECT_EQ(L->native_depth, 0);
}

int raiseString(lua_State *L) {
    lua_pushstring(L, "oops");
    return lua_error(L);
}

int appendHandled(lua_State *L) {
    lua_pushstring(L, " handled");
    lua_concat(L, 2);
    return 1;
}

TEST_F(CallTest, MessageHandlers) {
    struct Case {
        const char *name;
        void (*push_handler)(lua_State *);
        int status;
        const char *message;
    } cases[] = {
        {"handler edits", [](lua_State *L) { lua_pushcfunction(L, appendHandled); }, LUA_ERRRUN, "oops handled"},
        {"handler not a function", [](lua_State *L) { lua_pushinteger(L, 3); }, LUA_ERRERR, "error in error handling"},
        {"handler raises", [](lua_State *L) { lua_pushcfunction(L, raiseString); }, LUA_ERRERR, "error in error handling"},
    };
    for (const Case &c : cases) {
        lua_settop(L, 0);
        c.push_handler(L);
        lua_pushcfunction(L, raiseString);
        EXPECT_EQ(lua_pcall(L, 0, 0, 1), c.status) << c.name;
        EXPECT_EQ(text(-1), c.message) << c.name;
        EXPECT_EQ(lua_gettop(L), 2) << c.name;
        EXPECT_EQ(L->native_depth, 0) << c.name;
        EXPECT_EQ(L->error_handler, 0) << c.name;
    }
}

int g_deepest = 0;

int nestNative(lua_State *L) {
    int level = static_cast<int>(lua_tointeger(L, 1));
    if (level > g_deepest) g_deepest = level;
    lua_pushcfunction(L, nestNative);
    lua_pushinteger(L, level + 1);
    lua_call(L, 1, 0);
    return 0;
}

TEST_F(CallTest, NativeDepthLimitRaisesAtExactlyTwoHundred) {
    g_deepest = 0;
    lua_pushcfunction(L, nestNative);
    lua_pushinteger(L, 1);
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(text(-1), "C stack overflow");
    // The pcall itself is call 1: levels 1..199 ran, the 200th call failed.
    EXPECT_EQ(g_deepest, 199);
    EXPECT_EQ(L->native_depth, 0);
    // Everything works again afterwards.
    lua_settop(L, 0);
    lua_pushcfunction(L, returnThree);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
}

// A message handler that itself nests native calls without end: while the overflow is
// handled, calls up to 224 are allowed and the 225th throws LUA_ERRERR.
int g_handler_deepest = 0;
int nestForever(lua_State *L) {
    if (L->native_depth > g_handler_deepest) g_handler_deepest = L->native_depth;
    lua_pushcfunction(L, nestForever);
    lua_call(L, 0, 0);
    return 0;
}

TEST_F(CallTest, OverflowWhileHandlingTheOverflowIsErrorInErrorHandling) {
    g_handler_deepest = 0;
    lua_pushcfunction(L, nestForever);
    lua_pushcfunction(L, nestNative);
    lua_pushinteger(L, 1);
    EXPECT_EQ(lua_pcall(L, 1, 0, 1), LUA_ERRERR);
    EXPECT_EQ(text(-1), "error in error handling");
    EXPECT_EQ(g_handler_deepest, kNativeDepthErrorError - 1);
    EXPECT_EQ(L->native_depth, 0);
}

int checkUserdata(lua_State *L) {
    EXPECT_EQ(lua_gettop(L), 1);
    int *p = static_cast<int *>(lua_touserdata(L, 1));
    *p += 1;
    if (*p > 1) {
        lua_pushstring(L, "second run fails");
        lua_error(L);
    }
    return 0;
}

TEST_F(CallTest, CpcallPassesTheUserPointer) {
    int counter = 0;
    lua_pushstring(L, "kept");
    EXPECT_EQ(lua_cpcall(L, checkUserdata, &counter), 0);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_cpcall(L, checkUserdata, &counter), LUA_ERRRUN);
    ASSERT_EQ(lua_gettop(L), 2);  // only the error value above the old top
    EXPECT_EQ(text(2), "second run fails");
}

// Each level keeps a few values on its frame and the innermost one grows the stack a lot: all
// frames must still see their own values afterwards.
int g_grown_size = 0;
int growDeep(lua_State *L) {
    int level = static_cast<int>(lua_tointeger(L, 1));
    for (int i = 0; i < 5; i++) lua_pushinteger(L, level * 100 + i);
    if (level < 20) {
        lua_pushcfunction(L, growDeep);
        lua_pushinteger(L, level + 1);
        lua_call(L, 1, 1);
    } else {
        EXPECT_EQ(lua_checkstack(L, 6000), 1);
        for (int i = 0; i < 6000; i++) lua_pushinteger(L, i);
        g_grown_size = L->stack_size;
        lua_pushboolean(L, 1);
    }
    bool intact = lua_toboolean(L, -1) != 0;
    for (int i = 0; i < 5; i++) intact = intact && lua_tointeger(L, 2 + i) == level * 100 + i;
    lua_pushboolean(L, intact);
    return 1;
}

TEST_F(CallTest, StackGrowthKeepsTheValuesOfEveryFrame) {
    int before = L->stack_size;
    g_grown_size = 0;
    lua_pushcfunction(L, growDeep);
    lua_pushinteger(L, 1);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << text(-1);
    EXPECT_EQ(lua_toboolean(L, -1), 1);
    EXPECT_GT(g_grown_size, before + 6000);
}

const char *readAll(lua_State *, void *ud, size_t *size) {
    const char **s = static_cast<const char **>(ud);
    if (*s == nullptr) return nullptr;
    const char *chunk = *s;
    *size = std::strlen(chunk);
    *s = nullptr;
    return chunk;
}

TEST_F(CallTest, LoadReportsErrorsWithTheDefaultChunkName) {
    const char *source = "x = = 1";
    EXPECT_EQ(lua_load(L, readAll, &source, nullptr), LUA_ERRSYNTAX);
    std::string message = text(-1);
    EXPECT_EQ(message.rfind("[string \"?\"]:1:", 0), 0u) << message;
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(CallTest, LoadedChunkGetsTheGlobalsAndRuns) {
    const char *source = "answer = 6 * 7 return answer + 1";
    ASSERT_EQ(lua_load(L, readAll, &source, "=chunk"), 0) << text(-1);
    ASSERT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    lua_getfenv(L, -1);
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_GLOBALSINDEX));
    lua_pop(L, 1);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 43);
    lua_getfield(L, LUA_GLOBALSINDEX, "answer");
    EXPECT_EQ(lua_tointeger(L, -1), 42);
}

// A chunk starting with byte 27 goes to the precompiled-chunk reader even when it is not one.
TEST_F(CallTest, EscapeByteSelectsThePrecompiledReader) {
    const char *source = "\033not really a chunk";
    EXPECT_EQ(lua_load(L, readAll, &source, "=bin"), LUA_ERRSYNTAX);
    std::string message = text(-1);
    EXPECT_NE(message.find("precompiled chunk"), std::string::npos) << message;
}

TEST_F(CallTest, DumpedFunctionLoadsBack) {
    const char *source = "local a, b = ... return a * b";
    ASSERT_EQ(lua_load(L, readAll, &source, "=mul"), 0) << text(-1);
    std::string bytes;
    ASSERT_EQ(lua_dump(L, [](lua_State *, const void *p, size_t sz, void *ud) {
        static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
        return 0;
    }, &bytes), 0);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], '\033');
    const char *chunk = bytes.c_str();
    struct Reader {
        const std::string *s;
        bool done;
    } reader{&bytes, false};
    (void)chunk;
    ASSERT_EQ(lua_load(L, [](lua_State *, void *ud, size_t *size) -> const char * {
        Reader *r = static_cast<Reader *>(ud);
        if (r->done) return nullptr;
        r->done = true;
        *size = r->s->size();
        return r->s->data();
    }, &reader, "=mul"), 0) << text(-1);
    lua_pushinteger(L, 6);
    lua_pushinteger(L, 7);
    lua_call(L, 2, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);
}

// Script recursion without tail calls: the frame vector may not grow beyond 20000 frames;
// after the error it is shrunk back to the limit.
TEST_F(CallTest, ScriptRecursionOverflowsTheFrameVector) {
    const char *source = "local function f(n) return 1 + f(n + 1) end return f(1)";
    ASSERT_EQ(lua_load(L, readAll, &source, "=rec"), 0) << text(-1);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
    std::string message = text(-1);
    EXPECT_NE(message.find("stack overflow"), std::string::npos) << message;
    EXPECT_EQ(L->frames_size, kMaxFrames);
    EXPECT_EQ(L->frame, L->frames);
}

// While the frame overflow is handled the vector is beyond the limit: a handler that needs
// frames without end meets the end of the grown vector and gets LUA_ERRERR.
TEST_F(CallTest, FrameOverflowInsideTheHandlerIsErrorInErrorHandling) {
    const char *source = "local function f() return 1 + f() end "
                         "local function h(m) return 1 + h(m) end return h, f";
    ASSERT_EQ(lua_load(L, readAll, &source, "=rec2"), 0) << text(-1);
    lua_call(L, 0, 2);  // 1: h, 2: f
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_EQ(text(-1), "error in error handling");
    EXPECT_EQ(L->frames_size, kMaxFrames);
    EXPECT_EQ(L->frame, L->frames);
    // A plain call still works afterwards.
    lua_pushcfunction(L, returnThree);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
}

TEST_F(CallTest, VarargFunctionSeesItsArguments) {
    const char *source = "local a, b, c = ... local t = {...} return #t, a, c";
    ASSERT_EQ(lua_load(L, readAll, &source, "=va"), 0) << text(-1);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushinteger(L, 3);
    lua_call(L, 3, 3);
    EXPECT_EQ(lua_tointeger(L, 1), 3);
    EXPECT_EQ(lua_tointeger(L, 2), 1);
    EXPECT_EQ(lua_tointeger(L, 3), 3);
}

// Looks at the frame of the vararg function that called it: f(a, ...) called with 10, 20, 30.
int probeVarargFrame(lua_State *L) {
    CallFrame *caller = L->frame - 1;
    EXPECT_EQ(caller->base - caller->func, 4);
    EXPECT_EQ(caller->func[1].tag, LUA_TNIL);  // where the first argument was passed
    EXPECT_EQ(caller->base[-2].payload.n, 20);
    EXPECT_EQ(caller->base[-1].payload.n, 30);
    EXPECT_EQ(caller->base[0].payload.n, 10);  // the moved fixed parameter
    return 0;
}

TEST_F(CallTest, VarargFrameLayout) {
    const char *source = "local probe = ... local function f(a, ...) probe() return a end return f(10, 20, 30)";
    ASSERT_EQ(lua_load(L, readAll, &source, "=layout"), 0) << text(-1);
    lua_pushcfunction(L, probeVarargFrame);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << text(-1);
    EXPECT_EQ(lua_tointeger(L, -1), 10);
}

// Checks that the frame of its (script) caller lies inside the usable stack.
int g_frames_outside = 0;
int probeFrameInside(lua_State *L) {
    if ((L->frame - 1)->top > L->stack_limit) g_frames_outside++;
    return 0;
}

// Regression: a vararg function called with fewer arguments than fixed parameters copies the
// parameters above the passed ones, so its frame needs that many slots beyond its registers;
// securing only its registers let the frame run past the end of the stack.
TEST_F(CallTest, VarargFunctionWithMissingParametersStaysInsideTheStack) {
    const char *source = "local probe, n = ... "
                         "local function f(a, b, c, d, e, f, g, h, i, j, ...) probe() return j end "
                         "local function deep(k) if k == 0 then return f() end return (deep(k - 1)) end "
                         "return deep(n)";
    g_frames_outside = 0;
    for (int depth = 0; depth < 60; depth++) {
        const char *reader_source = source;
        ASSERT_EQ(lua_load(L, readAll, &reader_source, "=near"), 0) << text(-1);
        lua_pushcfunction(L, probeFrameInside);
        lua_pushinteger(L, depth);
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << text(-1);
        EXPECT_EQ(lua_type(L, -1), LUA_TNIL) << depth;
        lua_pop(L, 1);
    }
    EXPECT_EQ(g_frames_outside, 0);
}

// An open upvalue points into the stack: when deep recursion moves the stack, the closure must
// still read and write the captured local.
TEST_F(CallTest, OpenUpvaluesFollowTheStackWhenItMoves) {
    const char *source = "local x = 1 local function get() return x end "
                         "local function deep(n) if n == 0 then x = x + 1 return get() end return (deep(n - 1)) end "
                         "local r = deep(3000) x = x + 10 return r, get()";
    ASSERT_EQ(lua_load(L, readAll, &source, "=upval"), 0) << text(-1);
    int before = L->stack_size;
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0) << text(-1);
    EXPECT_EQ(lua_tointeger(L, 1), 2);
    EXPECT_EQ(lua_tointeger(L, 2), 12);
    EXPECT_GT(L->stack_size, before);
}

TEST_F(CallTest, UpvaluesOfScriptClosures) {
    const char *source = "local count = 1 return function() count = count + 1 return count end";
    ASSERT_EQ(lua_load(L, readAll, &source, "=up"), 0) << text(-1);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_getupvalue(L, 1, 1), "count");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_EQ(lua_getupvalue(L, 1, 2), nullptr);
    lua_pushinteger(L, 41);
    EXPECT_STREQ(lua_setupvalue(L, 1, 1), "count");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    EXPECT_EQ(lua_iscfunction(L, 1), 0);
    EXPECT_EQ(lua_tocfunction(L, 1), nullptr);
}

std::string g_events;

void recordHook(lua_State *L, lua_Debug *ar) {
    const char *names = "CRLMT";
    g_events += names[ar->event];
    // Calls made by a hook run without hooks.
    lua_pushcfunction(L, returnThree);
    lua_call(L, 0, 0);
}

// Call and return hooks, with the frame lost to a tail call reported as a tail return.
TEST_F(CallTest, CallAndReturnHooks) {
    const char *source = "local function g() return 1 end local function f() return g() end return f()";
    ASSERT_EQ(lua_load(L, readAll, &source, "=hooks"), 0) << text(-1);
    g_events.clear();
    lua_sethook(L, recordHook, LUA_MASKCALL | LUA_MASKRET, 0);
    lua_call(L, 0, 1);
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    // main, f and g are called, the last two by tail calls; g returns for itself and for the
    // two frames it replaced.
    EXPECT_EQ(g_events, "CCCRTT");
    g_events.clear();
    lua_sethook(L, recordHook, LUA_MASKCALL | LUA_MASKRET, 0);
    lua_pushcfunction(L, returnThree);
    lua_call(L, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(g_events, "CR");
    EXPECT_EQ(L->hooks_allowed, 1);
}

void yieldingCountHook(lua_State *L, lua_Debug *) { lua_yield(L, 0); }

// A count hook that yields suspends the script; each resume continues where it stopped.
TEST_F(CallTest, HookYieldSuspendsAScriptCoroutine) {
    lua_State *co = lua_newthread(L);
    const char *source = "local x = 0 for i = 1, 10 do x = x + i end return x";
    ASSERT_EQ(lua_load(co, readAll, &source, "=count"), 0);
    lua_sethook(co, yieldingCountHook, LUA_MASKCOUNT, 1);
    int yields = 0;
    int status;
    while ((status = lua_resume(co, 0)) == LUA_YIELD) {
        ASSERT_LT(++yields, 1000);
        EXPECT_EQ(lua_gettop(co), 0);
    }
    ASSERT_EQ(status, 0) << lua_tostring(co, -1);
    EXPECT_GT(yields, 20);  // the loop alone runs more than 20 instructions
    ASSERT_EQ(lua_gettop(co), 1);
    EXPECT_EQ(lua_tointeger(co, 1), 55);
}

}  // namespace
}  // namespace engine_test
