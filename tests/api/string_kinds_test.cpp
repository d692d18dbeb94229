// tests/api/string_kinds_test.cpp: strings made while a program runs are interned or loose by
// what the recent ones showed; a loose key joins the string table, itself when it was made
// last; a removed entry keeps its string for a traversal that continues from an equal copy.
#include <string>

#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime_fixture.h"

namespace {

class StringKindsTest : public RuntimeTest {
protected:
    StringObject *pushMade(const std::string &text) {
        lua_pushlstring(L, text.data(), text.size());
        return asString(L->top - 1);
    }
    // Starts a run of made strings of the given kind, as the choice after a run would.
    void startRun(bool loose) {
        g->string_making = StringMaking{};
        g->string_making.loose = loose;
    }
};

// Runs of new strings turn the making loose; a run of strings that exist already turns it back
// to interning (the stress builds mix the kinds on purpose, so only the others can tell).
TEST_F(StringKindsTest, TheKindFollowsWhatLookupsFind) {
    if (gcStressEnabled()) GTEST_SKIP() << "the stress builds alternate the kinds";
    ASSERT_TRUE(lua_checkstack(L, 10));
    startRun(false);
    for (int i = 0; i < 2048; i++) {
        pushMade("new string " + std::to_string(i));
        lua_pop(L, 1);
    }
    EXPECT_TRUE(g->string_making.loose);
    EXPECT_TRUE(isLooseString(pushMade("yet another new string")));
    lua_pop(L, 1);

    StringObject *common = stringInternC(L, "common");
    anchor(&common->header);
    for (int i = 0; i < 2048; i++) {
        pushMade("common");
        lua_pop(L, 1);
    }
    EXPECT_FALSE(g->string_making.loose);
    EXPECT_EQ(pushMade("common"), common);  // interning again: the one string
}

// A loose key made just before it is stored becomes the table's key itself; one made earlier is
// copied into the string table and stays loose, equal to the key.
TEST_F(StringKindsTest, ALooseKeyJoinsTheStringTable) {
    lua_newtable(L);
    const int tab = lua_gettop(L);
    startRun(true);
    StringObject *last = pushMade("made last");
    ASSERT_TRUE(isLooseString(last));
    lua_pushinteger(L, 1);
    lua_rawset(L, tab);
    EXPECT_FALSE(isLooseString(last));
    EXPECT_EQ(stringInternC(L, "made last"), last);
    EXPECT_EQ(stringHashOf(last), stringHash("made last", 9));  // computed when it joined
    EXPECT_EQ(reservedWordOf(last), 0);

    startRun(true);
    StringObject *earlier = pushMade("made earlier");
    ASSERT_TRUE(isLooseString(earlier));
    lua_newtable(L);  // a newer object
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_pushinteger(L, 2);
    lua_rawset(L, tab);
    EXPECT_TRUE(isLooseString(earlier));
    EXPECT_EQ(stringKnownHash(earlier), stringHash("made earlier", 12));
    StringObject *key = stringInternC(L, "made earlier");
    EXPECT_NE(key, earlier);
    EXPECT_TRUE(stringsEqual(key, earlier));
    lua_rawget(L, tab);  // by the loose copy
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 2);
}

// The only holder of a key's bytes is a loose copy; the entry is removed and collections run.
// The traversal still continues from the copy, as it did when every equal string was the key.
TEST_F(StringKindsTest, ATraversalContinuesFromALooseCopyOfARemovedKey) {
    lua_newtable(L);
    const int tab = lua_gettop(L);
    for (int i = 0; i < 8; i++) {
        lua_pushfstring(L, "removed key %d", i);
        lua_pushinteger(L, i);
        lua_rawset(L, tab);
    }
    int visited = 0;
    lua_pushnil(L);
    while (lua_next(L, tab) != 0) {
        visited++;
        const std::string text = lua_tostring(L, -2);
        lua_pop(L, 2);
        startRun(true);
        StringObject *copy = pushMade(text);
        ASSERT_TRUE(gcStressEnabled() || isLooseString(copy));
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, tab);
        gcFullCollection(L);
        gcFullCollection(L);
    }
    EXPECT_EQ(visited, 8);
}

}  // namespace
