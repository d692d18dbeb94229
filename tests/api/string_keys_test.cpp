// tests/api/string_keys_test.cpp: strings pushed by native code (lua_pushlstring,
// lua_pushstring, lua_pushfstring, lua_concat, luaL_Buffer, luaL_gsub, numbers converted in
// place) against each other and against strings built by scripts: equality, order, and table
// keys through every access function and lua_next, including keys whose hashes are equal.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "runtime/string.h"

namespace {

using engine_test::EngineTest;

// One way for native code to push a string with given bytes; some cannot carry zero bytes.
struct Producer {
    const char *name;
    bool takes_zeros;
    std::function<void(lua_State *, const std::string &)> push;
};

void pushWithBufferBytes(lua_State *L, const std::string &s) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (char c : s) luaL_addchar(&b, c);
    luaL_pushresult(&b);
}

void pushWithBufferValue(lua_State *L, const std::string &s) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    lua_pushlstring(L, s.data(), s.size() / 2);
    luaL_addvalue(&b);
    luaL_addlstring(&b, s.data() + s.size() / 2, s.size() - s.size() / 2);
    luaL_pushresult(&b);
}

void pushConcatenated(lua_State *L, const std::string &s) {
    size_t h = s.size() / 2;
    lua_pushlstring(L, s.data(), h);
    lua_pushlstring(L, s.data() + h, s.size() - h);
    lua_concat(L, 2);
}

// luaL_gsub copies the text when the pattern does not occur; the result stays on the stack.
void pushThroughGsub(lua_State *L, const std::string &s) { luaL_gsub(L, s.c_str(), "\x01", ""); }

// The script's own producers: the global function `build` makes the string by concatenation.
void pushFromScript(lua_State *L, const std::string &s) {
    lua_getglobal(L, "build");
    lua_pushlstring(L, s.data(), s.size());
    lua_call(L, 1, 1);
}

const std::vector<Producer> &producers() {
    static const std::vector<Producer> list = {
        {"lua_pushlstring", true, [](lua_State *L, const std::string &s) { lua_pushlstring(L, s.data(), s.size()); }},
        {"lua_pushstring", false, [](lua_State *L, const std::string &s) { lua_pushstring(L, s.c_str()); }},
        {"lua_pushfstring", false,
         [](lua_State *L, const std::string &s) {
             size_t h = s.size() / 2;
             lua_pushfstring(L, "%s%s", s.substr(0, h).c_str(), s.substr(h).c_str());
         }},
        {"luaL_Buffer bytes", true, pushWithBufferBytes},
        {"luaL_Buffer value", true, pushWithBufferValue},
        {"lua_concat", true, pushConcatenated},
        {"luaL_gsub", false, pushThroughGsub},
        {"script", true, pushFromScript},
    };
    return list;
}

// Texts of the lengths that matter: empty, short, zeros, past 40 bytes, past one buffer piece.
std::vector<std::string> texts() {
    std::string piece_crossing;
    for (int i = 0; i < 1500; i++) piece_crossing += static_cast<char>('a' + i % 26);
    std::string zeros_crossing = piece_crossing;
    zeros_crossing[700] = '\0';
    return {"",
            "key",
            std::string("a\0b", 3),
            std::string("\0", 1),
            "123",
            "a native key of more than forty bytes, built in pieces",
            piece_crossing,
            zeros_crossing};
}

class StringKeysTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        luaL_openlibs(L);
        run("function build(s) local h = math.floor(#s / 2) return s:sub(1, h) .. s:sub(h + 1) end");
    }

    void run(const char *chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }

    // Runs body under lua_pcall; returns the error message, or "" when nothing was raised.
    std::string errorOf(const std::function<void()> &body) {
        lua_pushcfunction(L, [](lua_State *L1) -> int {
            (*static_cast<const std::function<void()> *>(lua_touserdata(L1, 1)))();
            return 0;
        });
        lua_pushlightuserdata(L, const_cast<std::function<void()> *>(&body));
        if (lua_pcall(L, 1, 0, 0) == 0) return "";
        std::string message = text(-1);
        lua_pop(L, 1);
        return message;
    }

    // Runs body under protection, so that an error raised because of a wrong key (lua_next not
    // finding it) fails the test instead of ending the process.
    void protect(const std::function<void()> &body) { EXPECT_EQ(errorOf(body), "") << "error raised"; }

    int countKeys(int table) {
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            lua_pop(L, 1);
            n++;
        }
        return n;
    }
};

// Every pair of producers, for every text: raw and full equality, no order either way, and one
// table entry reached through each access function, with lua_next continuing from the other.
TEST_F(StringKeysTest, EqualBytesAreOneValueHoweverPushed) {
    protect([&] {
        for (const std::string &t : texts()) {
            for (const Producer &a : producers()) {
                if (!a.takes_zeros && t.find('\0') != std::string::npos) continue;
                for (const Producer &b : producers()) {
                    if (!b.takes_zeros && t.find('\0') != std::string::npos) continue;
                    SCOPED_TRACE(std::string(a.name) + " vs " + b.name + ", " + std::to_string(t.size()) + " bytes");
                    int top = lua_gettop(L);
                    lua_newtable(L);
                    int tab = lua_gettop(L);
                    a.push(L, t);
                    b.push(L, t);
                    ASSERT_EQ(text(-1), t);
                    EXPECT_TRUE(lua_rawequal(L, -1, -2));
                    EXPECT_TRUE(lua_equal(L, -1, -2));
                    EXPECT_FALSE(lua_lessthan(L, -1, -2));
                    EXPECT_FALSE(lua_lessthan(L, -2, -1));
                    lua_pushvalue(L, -2);
                    lua_pushinteger(L, 1);
                    lua_rawset(L, tab);  // t[a] = 1
                    lua_pushvalue(L, -1);
                    lua_rawget(L, tab);
                    EXPECT_EQ(lua_tointeger(L, -1), 1) << "lua_rawget";
                    lua_pop(L, 1);
                    lua_pushvalue(L, -1);
                    lua_gettable(L, tab);
                    EXPECT_EQ(lua_tointeger(L, -1), 1) << "lua_gettable";
                    lua_pop(L, 1);
                    lua_getfield(L, tab, t.c_str());
                    EXPECT_EQ(lua_tointeger(L, -1), t.find('\0') == std::string::npos ? 1 : 0) << "lua_getfield";
                    lua_pop(L, 1);
                    lua_pushvalue(L, -1);
                    EXPECT_EQ(lua_next(L, tab), 0) << "lua_next from the only key";
                    lua_pushvalue(L, -1);
                    lua_pushinteger(L, 2);
                    lua_settable(L, tab);  // t[b] = 2 updates the entry
                    EXPECT_EQ(countKeys(tab), 1);
                    lua_pushvalue(L, -2);
                    lua_rawget(L, tab);
                    EXPECT_EQ(lua_tointeger(L, -1), 2) << "updated through the other key";
                    lua_settop(L, top);
                }
            }
        }
    });
}

// Keys stored by scripts are found by native pushes and the other way round.
TEST_F(StringKeysTest, ScriptAndNativeKeysMeet) {
    protect([&] {
        run("from_script = {}\n"
            "from_script[('ke'):rep(1) .. 'y'] = 1\n"
            "from_script[string.char(97, 0, 98)] = 2\n"
            "from_script[('long native key '):rep(4)] = 3\n"
            "from_script[table.concat({'1', '2', '3'})] = 4\n");
        lua_getglobal(L, "from_script");
        int tab = lua_gettop(L);
        const std::pair<std::string, int> wanted[] = {
            {"key", 1}, {std::string("a\0b", 3), 2}, {std::string("long native key long native key long native key long native key "), 3}, {"123", 4}};
        for (const auto &[key, value] : wanted) {
            for (const Producer &p : producers()) {
                if (!p.takes_zeros && key.find('\0') != std::string::npos) continue;
                p.push(L, key);
                lua_rawget(L, tab);
                EXPECT_EQ(lua_tointeger(L, -1), value) << p.name << ": " << key.size() << " bytes";
                lua_pop(L, 1);
            }
        }
        lua_getfield(L, tab, std::string("key").c_str());
        EXPECT_EQ(lua_tointeger(L, -1), 1);
        lua_pop(L, 2);

        lua_newtable(L);
        tab = lua_gettop(L);
        std::string field = "native";
        lua_pushinteger(L, 10);
        lua_setfield(L, tab, (field + "_field").c_str());
        pushWithBufferBytes(L, std::string("a\0b", 3));
        lua_pushinteger(L, 20);
        lua_settable(L, tab);
        lua_pushfstring(L, "%s%d", "n", 7);
        lua_pushinteger(L, 30);
        lua_rawset(L, tab);
        pushConcatenated(L, std::string(60, 'q'));
        lua_pushinteger(L, 40);
        lua_rawset(L, tab);
        lua_setglobal(L, "from_native");
        run("local t = from_native\n"
            "assert(t.native_field == 10 and t['native_field'] == 10, 'lua_setfield')\n"
            "assert(t['a\\0b'] == 20 and t[string.char(97, 0, 98)] == 20, 'lua_settable with a buffer key')\n"
            "assert(t.n7 == 30 and t['n' .. 7] == 30, 'lua_rawset with a formatted key')\n"
            "assert(t[('q'):rep(60)] == 40, 'a long concatenated key')\n"
            "local n = 0 for _ in pairs(t) do n = n + 1 end\n"
            "assert(n == 4, 'four keys')\n");
    });
}

// Native traversal: each step pushes a fresh copy of the key, removes the entry through another
// copy, collects, and continues from the first copy; every key is visited once. (The copy is
// made before the collection: a removed entry whose key string was freed is not found again.)
// A key the table lacks raises the error.
TEST_F(StringKeysTest, NextContinuesFromAFreshCopyAfterCollections) {
    protect([&] {
        run("walked = {}\n"
            "for i = 1, 100 do walked[(i % 2 == 0 and 'key' or ('a long key past forty bytes, with a number: ')) .. i] = i end\n");
        lua_getglobal(L, "walked");
        int tab = lua_gettop(L);
        std::vector<bool> seen(101, false);
        int visited = 0;
        lua_pushnil(L);
        while (lua_next(L, tab) != 0) {
            int value = static_cast<int>(lua_tointeger(L, -1));
            ASSERT_TRUE(value >= 1 && value <= 100 && !seen[value]) << value;
            seen[value] = true;
            visited++;
            std::string key = text(-2);
            lua_pop(L, 2);
            pushWithBufferBytes(L, key);  // the key lua_next continues from
            lua_pushlstring(L, key.data(), key.size());
            lua_pushnil(L);
            lua_rawset(L, tab);
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        EXPECT_EQ(visited, 100);
        EXPECT_EQ(countKeys(tab), 0);
        lua_pop(L, 1);

        std::string message = errorOf([&] {
            lua_getglobal(L, "walked");
            lua_pushstring(L, "key1000");
            lua_next(L, -2);
        });
        EXPECT_NE(message.find("invalid key to 'next'"), std::string::npos) << message;
    });
}

// Order follows the bytes (unsigned, zeros included, then length) for pushed and script strings.
TEST_F(StringKeysTest, OrderAndInequalityFollowTheBytes) {
    protect([&] {
        const std::pair<std::string, std::string> pairs[] = {
            {std::string("a\0b", 3), std::string("a\0c", 3)},
            {"a", std::string("a\0", 2)},
            {"", std::string("\0", 1)},
            {"abc", "abd"},
            {"\x7f", "\x80"},
            {std::string(45, 'x') + "a", std::string(45, 'x') + "b"},
            {std::string(45, 'x'), std::string(46, 'x')},
        };
        for (const auto &[low, high] : pairs) {
            for (const Producer &p : producers()) {
                if (!p.takes_zeros && (low + high).find('\0') != std::string::npos) continue;
                SCOPED_TRACE(std::string(p.name) + ": " + std::to_string(low.size()) + " bytes");
                p.push(L, low);
                pushFromScript(L, high);
                EXPECT_FALSE(lua_rawequal(L, -1, -2));
                EXPECT_FALSE(lua_equal(L, -1, -2));
                EXPECT_TRUE(lua_lessthan(L, -2, -1));
                EXPECT_FALSE(lua_lessthan(L, -1, -2));
                lua_pop(L, 2);
            }
        }
    });
}

// The text of len bytes 'h' with the bytes of index (low first) from position from on: distinct
// indices give distinct texts while they fit in the bytes from there.
std::string variant(size_t len, size_t from, uint32_t index) {
    std::string s(len, 'h');
    for (size_t i = from; i < len && i < from + 4; i++, index >>= 8) s[i] = static_cast<char>(index & 0xff);
    return s;
}

// A group of `wanted` different texts of one length with one hash, found by trying variants;
// empty when none turned up.
std::vector<std::string> equalHashGroup(size_t len, size_t from, size_t wanted) {
    const uint64_t distinct = uint64_t{1} << (8 * std::min<size_t>(len - from, 4));
    const uint32_t tries = static_cast<uint32_t>(std::min<uint64_t>(distinct, 1000000));
    std::unordered_map<uint32_t, std::vector<uint32_t>> by_hash;
    for (uint32_t i = 0; i < tries; i++) {
        std::string s = variant(len, from, i);
        std::vector<uint32_t> &group = by_hash[stringHash(s.data(), s.size())];
        group.push_back(i);
        if (group.size() == wanted) {
            std::vector<std::string> texts;
            for (uint32_t index : group) texts.push_back(variant(len, from, index));
            return texts;
        }
    }
    return {};
}

// Strings of equal length and equal hash but different bytes stay different keys and values,
// and each is found again through a copy pushed another way.
TEST_F(StringKeysTest, EqualHashesDifferentBytesStayApart) {
    protect([&] {
        const struct {
            size_t len, from, wanted;
        } searches[] = {{2, 0, 4}, {6, 3, 4}, {31, 27, 3}, {48, 40, 2}, {100, 92, 2}};
        for (const auto &[len, from, wanted] : searches) {
            std::vector<std::string> group = equalHashGroup(len, from, wanted);
            ASSERT_EQ(group.size(), wanted) << "no equal hashes found for " << len << " bytes";
            SCOPED_TRACE(std::to_string(len) + " bytes, " + std::to_string(group.size()) + " with one hash");
            lua_newtable(L);
            int tab = lua_gettop(L);
            for (size_t i = 0; i < group.size(); i++) {
                pushWithBufferBytes(L, group[i]);
                lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
                lua_settable(L, tab);
            }
            EXPECT_EQ(countKeys(tab), static_cast<int>(group.size()));
            for (size_t i = 0; i < group.size(); i++) {
                pushFromScript(L, group[i]);
                lua_pushvalue(L, -1);
                lua_rawget(L, tab);
                EXPECT_EQ(lua_tointeger(L, -1), static_cast<lua_Integer>(i + 1)) << "key " << i;
                lua_pop(L, 1);
                for (size_t j = 0; j < group.size(); j++) {
                    if (j == i) continue;
                    lua_pushlstring(L, group[j].data(), group[j].size());
                    EXPECT_FALSE(lua_rawequal(L, -1, -2)) << i << " vs " << j;
                    EXPECT_EQ(lua_lessthan(L, -2, -1), group[i] < group[j]) << i << " vs " << j;
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            lua_pushlstring(L, group[0].data(), group[0].size());
            lua_pushnil(L);
            lua_rawset(L, tab);
            pushConcatenated(L, group[1]);
            lua_rawget(L, tab);
            EXPECT_EQ(lua_tointeger(L, -1), 2) << "the other key stays after removing the first";
            lua_pop(L, 2);
        }
    });
}

// lua_tolstring turns a number slot into its string: used as a key afterwards it is the
// string key, not the number.
TEST_F(StringKeysTest, NumbersConvertedInPlaceAreStringKeys) {
    protect([&] {
        run("numbered = {[12] = 'number', ['12'] = 'string', [1.5] = 'half', ['1.5'] = 'text half', [3] = 'three'}");
        lua_getglobal(L, "numbered");
        int tab = lua_gettop(L);
        const struct {
            double number;
            const char *as_number, *as_string;
        } cases[] = {{12, "number", "string"}, {1.5, "half", "text half"}, {3, "three", nullptr}};
        for (const auto &c : cases) {
            lua_pushnumber(L, c.number);
            lua_pushvalue(L, -1);
            lua_rawget(L, tab);
            EXPECT_STREQ(lua_tostring(L, -1), c.as_number);
            lua_pop(L, 1);
            lua_tolstring(L, -1, nullptr);  // the slot now holds a string
            ASSERT_EQ(lua_type(L, -1), LUA_TSTRING);
            lua_pushvalue(L, -1);
            lua_gettable(L, tab);
            if (c.as_string == nullptr) {
                EXPECT_TRUE(lua_isnil(L, -1)) << c.number;
            } else {
                EXPECT_STREQ(lua_tostring(L, -1), c.as_string);
            }
            lua_pop(L, 1);
            lua_pushfstring(L, "%f", c.number);  // "%f" prints like "%.14g"
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << text(-1) << " vs " << text(-2);
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    });
}

// Names built by native code reach globals, the registry and metatable fields set by scripts
// under names they built, and the other way round.
TEST_F(StringKeysTest, NamesMeetAcrossTheInterface) {
    protect([&] {
        run("_G[('script_'):rep(1) .. 'global'] = 'from script'\n"
            "debug.getregistry()[table.concat({'script', 'entry'}, '.')] = 'registered'\n"
            "marked = setmetatable({}, {[('__to'):rep(1) .. 'string'] = function() return 'marked object' end})\n");
        std::string name = std::string("script_") + "global";
        lua_getglobal(L, name.c_str());
        EXPECT_EQ(text(-1), "from script");
        lua_getfield(L, LUA_REGISTRYINDEX, (std::string("script") + ".entry").c_str());
        EXPECT_EQ(text(-1), "registered");
        lua_getglobal(L, "marked");
        ASSERT_TRUE(luaL_callmeta(L, -1, (std::string("__to") + "string").c_str()));
        EXPECT_EQ(text(-1), "marked object");
        lua_pop(L, 4);

        std::string tname = std::string("Native") + "Type";
        ASSERT_TRUE(luaL_newmetatable(L, tname.c_str()));
        lua_pop(L, 1);
        lua_pushstring(L, "native value");
        lua_setglobal(L, (std::string("native_") + "global").c_str());
        run("assert(debug.getregistry()[('Native'):rep(1) .. 'Type'] == debug.getregistry().NativeType, 'registry')\n"
            "assert(native_global == 'native value' and _G['native' .. '_global'] == 'native value', 'global')\n");
        EXPECT_FALSE(luaL_newmetatable(L, "NativeType")) << "the same name finds the same entry";
        lua_pop(L, 1);
    });
}

}  // namespace
