// fuzz/string_fuzz.cpp: a libFuzzer target for the string library: the pattern matcher behind
// find, match, gmatch and gsub (with string, table and function replacements), format, and
// rep, sub, byte and char with extreme positions and counts. Each input becomes one library
// call made through the embedding interface under lua_pcall, in a fresh state over a capped
// counting allocator that must get every byte back. Errors are fine; crashes, leaks and two
// checked properties (plain find agrees with a byte search, %q reads back as the same string)
// are not. Build and run: see fuzz/README.md.
//
// Input: byte 0 picks the call, bytes 1 and 2 pick two numbers from kNumbers, and the rest is
// split at 0xFF bytes into fields: the subject, the pattern (or format string), the
// replacement and the further format arguments.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/playpen.h"
#include "fuzz/harness.h"

namespace {

constexpr size_t kMemoryCap = 256u << 10;  // rep and gsub reach it soon, and fast
constexpr int kHookInterval = 100;        // instructions between two count hooks
constexpr int kBudgetHooks = 200;         // of the replacement function and __index
constexpr size_t kMaxSubject = 128;
constexpr int kMaxIterations = 1000;  // calls of one gmatch iterator

const double kInf = std::numeric_limits<double>::infinity();
// Positions and counts at the edges: of the 32-bit integer conversion, of doubles, of the
// subject (those relative to its length are added per input).
const double kNumbers[] = {0, 1, -1, 2, -2, 3, 10, 100, 255, 256, 0.5, -0.5, 2147483647.0,
                           -2147483648.0, 2147483648.0, -2147483649.0, 4294967295.0, 4294967296.0,
                           1e10, -1e10, 9007199254740992.0, -9007199254740992.0, 1e308, -1e308,
                           5e-324, kInf, -kInf, std::nan(""), 65536, 1e6};

// ---- Reading the input ----

struct Input {
    uint8_t op = 0;
    uint8_t a = 0;
    uint8_t b = 0;
    std::vector<std::string_view> fields;

    std::string_view field(size_t i) const { return i < fields.size() ? fields[i] : std::string_view(); }
};

Input splitInput(const uint8_t *data, size_t size) {
    Input in;
    uint8_t *head[] = {&in.op, &in.a, &in.b};
    size_t k = 0;
    for (; k < std::size(head) && k < size; k++) *head[k] = data[k];
    const char *text = reinterpret_cast<const char *>(data);
    size_t start = k;
    for (size_t i = k; i <= size; i++) {
        if (i == size || data[i] == 0xFF) {
            in.fields.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return in;
}

// Number choice n for a subject of length len: one of kNumbers or one relative to len.
double pickNumber(uint8_t n, size_t len) {
    const double l = static_cast<double>(len);
    const double relative[] = {l, l + 1, -l, -l - 1, l - 1};
    const size_t fixed = std::size(kNumbers);
    const size_t i = n % (fixed + std::size(relative));
    return i < fixed ? kNumbers[i] : relative[i - fixed];
}

// ---- The calls ----

void pushField(lua_State *L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// Pushes string.<name>.
void pushLibraryFunction(lua_State *L, const char *name) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

// The replacement function of gsub: mode 0 returns its first argument, 1 nil, 2 false, 3 a
// number, 4 a table (an invalid replacement), 5 all arguments joined, 6 raises an error.
const char kReplacementSource[] =
    "local mode = ...\n"
    "return function(...)\n"
    "  if mode == 0 then return (...) end\n"
    "  if mode == 1 then return nil end\n"
    "  if mode == 2 then return false end\n"
    "  if mode == 3 then return select('#', ...) * 1.5 end\n"
    "  if mode == 4 then return {} end\n"
    "  if mode == 5 then return table.concat({...}, ',') end\n"
    "  error('replacement failed')\n"
    "end\n";

void pushReplacementFunction(lua_State *L, int mode) {
    if (luaL_loadbuffer(L, kReplacementSource, sizeof kReplacementSource - 1, "=repl") != 0) std::abort();
    lua_pushinteger(L, mode);
    lua_call(L, 1, 1);
}

// A table that maps key to value and the field text to a number; other lookups go to an
// __index function when mode is odd (which returns the key twice over), else find nothing.
void pushReplacementTable(lua_State *L, const Input &in, int mode) {
    lua_newtable(L);
    pushField(L, in.field(2));
    pushField(L, in.field(3));
    lua_settable(L, -3);
    pushField(L, in.field(3));
    lua_pushnumber(L, pickNumber(in.b, in.field(0).size()));
    lua_settable(L, -3);
    if (mode % 2 == 1) {
        lua_newtable(L);
        const char source[] = "local t, k = ... return type(k) == 'string' and k .. k or k";
        if (luaL_loadbuffer(L, source, sizeof source - 1, "=index") != 0) std::abort();
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
}

// Pushes the format arguments: a field starting with '#' stands for a number picked by its
// second byte, any other field for its text (numeric text converts where a number is wanted).
int pushFormatArguments(lua_State *L, const Input &in) {
    luaL_checkstack(L, static_cast<int>(in.fields.size()), "too many format arguments");
    int n = 0;
    for (size_t i = 1; i < in.fields.size(); i++, n++) {
        const std::string_view f = in.fields[i];
        if (!f.empty() && f[0] == '#')
            lua_pushnumber(L, pickNumber(f.size() > 1 ? static_cast<uint8_t>(f[1]) : 0, in.field(0).size()));
        else
            pushField(L, f);
    }
    return n;
}

// string.find with plain true must agree with a plain byte search.
void checkPlainFind(lua_State *L, std::string_view subject, std::string_view pattern, double init) {
    if (lua_type(L, -2) != LUA_TNUMBER && lua_type(L, -2) != LUA_TNIL) std::abort();
    if (std::isnan(init) || std::fabs(init) >= 2147483648.0) return;  // conversion left to the engine
    // The start offset: init rounded to an integer (ties to even), the relative-position rule,
    // minus one, clamped to the subject.
    const double len = static_cast<double>(subject.size());
    const double i = std::nearbyint(init);
    double start = i < 0 ? len + i + 1 : i;
    if (start < 1) start = 1;
    if (start > len + 1) start = len + 1;
    const size_t from = static_cast<size_t>(start) - 1;
    const size_t at = subject.find(pattern, from);
    if (at == std::string_view::npos) {
        if (!lua_isnil(L, -2)) std::abort();
        return;
    }
    if (lua_tonumber(L, -2) != static_cast<double>(at + 1) ||
        lua_tonumber(L, -1) != static_cast<double>(at + pattern.size())) {
        std::fprintf(stderr, "plain find disagrees with a byte search\n");
        std::abort();
    }
}

// string.format('%q', s) must compile back to s.
void checkQuotedReadsBack(lua_State *L, std::string_view s) {
    if (lua_type(L, -1) != LUA_TSTRING) std::abort();
    std::string source = "return ";
    size_t len = 0;
    const char *q = lua_tolstring(L, -1, &len);
    source.append(q, len);
    if (luaL_loadbuffer(L, source.data(), source.size(), "=quoted") != 0) {
        if (std::strstr(lua_tostring(L, -1), "not enough memory") != nullptr) return;
        std::fprintf(stderr, "%%q result does not compile: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    if (lua_pcall(L, 0, 1, 0) != 0) return;  // only memory can fail here
    size_t back_len = 0;
    const char *back = lua_tolstring(L, -1, &back_len);
    if (back == nullptr || std::string_view(back, back_len) != s) {
        std::fprintf(stderr, "%%q does not read back as the same string\n");
        std::abort();
    }
}

enum Call { kFind, kPlainFind, kMatch, kGmatch, kGsubString, kGsubTable, kGsubFunction, kFormat, kQuoted,
            kRep, kSub, kByte, kChar, kCallCount };

// Runs the call the input describes; raised errors propagate to the caller's lua_pcall.
int runCall(lua_State *L) {
    const Input &in = *static_cast<const Input *>(lua_touserdata(L, 1));
    const int call = in.op % kCallCount;
    const std::string_view subject = in.field(0).substr(0, kMaxSubject);
    const std::string_view pattern = in.field(1);
    const double na = pickNumber(in.a, subject.size());
    const double nb = pickNumber(in.b, subject.size());
    const int base = lua_gettop(L);
    switch (call) {
        case kFind:
        case kPlainFind:
            pushLibraryFunction(L, "find");
            pushField(L, subject);
            pushField(L, pattern);
            lua_pushnumber(L, na);
            lua_pushboolean(L, call == kPlainFind);
            lua_call(L, 4, 2);
            if (call == kPlainFind) checkPlainFind(L, subject, pattern, na);
            break;
        case kMatch:
            pushLibraryFunction(L, "match");
            pushField(L, subject);
            pushField(L, pattern);
            lua_pushnumber(L, na);
            lua_call(L, 3, LUA_MULTRET);
            break;
        case kGmatch:
            pushLibraryFunction(L, "gmatch");
            pushField(L, subject);
            pushField(L, pattern);
            lua_call(L, 2, 1);
            for (int i = 0; i < kMaxIterations; i++) {
                lua_pushvalue(L, base + 1);
                lua_call(L, 0, 1);
                const bool done = lua_isnil(L, -1);
                lua_pop(L, 1);
                if (done) break;
            }
            break;
        case kGsubString:
        case kGsubTable:
        case kGsubFunction:
            pushLibraryFunction(L, "gsub");
            pushField(L, subject);
            pushField(L, pattern);
            if (call == kGsubString) pushField(L, in.field(2));
            else if (call == kGsubTable) pushReplacementTable(L, in, in.b);
            else pushReplacementFunction(L, in.b % 7);
            if (in.a % 2 == 0) lua_pushnil(L);  // every match
            else lua_pushnumber(L, na);
            lua_call(L, 4, 2);
            break;
        case kFormat:
            pushLibraryFunction(L, "format");
            pushField(L, in.field(0));
            lua_call(L, pushFormatArguments(L, in) + 1, 1);
            break;
        case kQuoted:
            pushLibraryFunction(L, "format");
            lua_pushliteral(L, "%q");
            pushField(L, in.field(0));
            lua_call(L, 2, 1);
            checkQuotedReadsBack(L, in.field(0));
            break;
        case kRep:
            pushLibraryFunction(L, "rep");
            pushField(L, in.field(0));
            lua_pushnumber(L, in.b % 2 == 0 ? na : static_cast<double>(in.a));
            lua_call(L, 2, 1);
            break;
        case kSub:
        case kByte:
            pushLibraryFunction(L, call == kSub ? "sub" : "byte");
            pushField(L, subject);
            lua_pushnumber(L, na);
            lua_pushnumber(L, nb);
            lua_call(L, 3, LUA_MULTRET);
            break;
        case kChar: {
            pushLibraryFunction(L, "char");
            const std::string_view codes = in.field(0).substr(0, 200);
            luaL_checkstack(L, static_cast<int>(codes.size()) + 1, "too many codes");
            for (char c : codes) lua_pushinteger(L, static_cast<uint8_t>(c));
            lua_pushnumber(L, na);
            lua_call(L, static_cast<int>(codes.size()) + 1, 1);
            break;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in = splitInput(data, size);

    fuzz::Counter counter{kMemoryCap};
    lua_State *L = lua_newstate(fuzz::countingAlloc, &counter);
    if (L == nullptr) return 0;
    lua_pushcfunction(L, [](lua_State *S) {
        for (lua_CFunction open : {luaopen_base, luaopen_table, luaopen_string}) {
            lua_pushcfunction(S, open);
            lua_call(S, 0, 0);
        }
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) == 0) {
        fuzz::g_budget = kBudgetHooks;
        lua_sethook(L, fuzz::countHook, LUA_MASKCOUNT, kHookInterval);
        lua_pushcfunction(L, runCall);
        lua_pushlightuserdata(L, &in);
        const int status = lua_pcall(L, 1, 0, 0);
        if (status != 0 && lua_type(L, -1) != LUA_TSTRING) {
            std::fprintf(stderr, "status %d without a message string\n", status);
            std::abort();
        }
    }
    lua_close(L);
    if (counter.live != 0) {
        std::fprintf(stderr, "%zu bytes not returned\n", counter.live);
        std::abort();
    }
    return 0;
}
