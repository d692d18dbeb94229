// Regression: tex:palette(i, ...) with an index outside the palette wrote before or past the
// palette's colours (heap corruption), in both the single-colour and the table form. Direct
// tests of the texture module with a real interpreter state and real SDL surfaces.
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

struct TextureState : ::testing::Test {
    lua_State *L = nullptr;
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        registerTexture(L);
    }
    void TearDown() override { lua_close(L); }

    void run(const std::string &chunk) {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    }
};

// Helpers shared by the chunks below: a fresh 256-colour texture whose entry k holds colour k,
// and a check that its palette equals that ramp except for the given changes.
const char *const kPaletteHelpers = R"lua(
    function ramp()
        local t = assert(texture.create(4, 4))
        local colours = {}
        for k = 0, 255 do colours[k + 1] = k end
        t:palette(0, colours)
        return t
    end
    function expect(t, changed, what)
        local p = t:palette()
        for k = 0, 255 do
            local want = changed[k] or k
            assert(p[k] == want, what .. ": entry " .. k .. " is " .. tostring(p[k]) .. ", want " .. want)
        end
        assert(p[-1] == nil and p[256] == nil, what .. ": entries outside the palette")
    end
)lua";

TEST_F(TextureState, SingleColourOutsideThePaletteIsIgnored) {
    run(kPaletteHelpers);
    run(R"lua(
        local cases = {
            {-2^31, {}}, {-1, {}}, {0, {[0] = 0xABCDEF}}, {255, {[255] = 0xABCDEF}},
            {256, {}}, {1000, {}}, {2^31 - 1, {}},
        }
        for _, c in ipairs(cases) do
            local t = ramp()
            assert(select("#", t:palette(c[1], 0xABCDEF)) == 0, "setting returns nothing")
            expect(t, c[2], "palette(" .. c[1] .. ", rgb)")
            assert(t:palette(c[1]) == c[2][c[1]], "palette(" .. c[1] .. ") reads what was set")
        end
    )lua");
}

TEST_F(TextureState, TableRunningOutsideThePaletteIsClipped) {
    run(kPaletteHelpers);
    run(R"lua(
        local long = {}
        for k = 1, 300 do long[k] = 0x100000 + k end
        local cases = {
            {-2^31, {1, 2}, {}},
            {-1, {0xAAAAAA, 0xBBBBBB}, {[0] = 0xBBBBBB}},
            {-2, {1, 2, 3, 4}, {[0] = 3, [1] = 4}},
            {254, {7, 8, 9}, {[254] = 7, [255] = 8}},
            {255, {7, 8}, {[255] = 7}},
            {256, {7, 8}, {}},
            {300, {1, 2}, {}},
            {1000, {1}, {}},
            {2^31 - 1, {1, 2}, {}},
        }
        local all = {}
        for k = 0, 255 do all[k] = 0x100000 + k + 1 end
        cases[#cases + 1] = {0, long, all}
        for _, c in ipairs(cases) do
            local t = ramp()
            t:palette(c[1], c[2])
            expect(t, c[3], "palette(" .. c[1] .. ", {" .. #c[2] .. " colours})")
        end
    )lua");
}

TEST_F(TextureState, TableItemsOutsideThePaletteAreStillChecked) {
    run(kPaletteHelpers);
    run(R"lua(
        local t = ramp()
        local ok, msg = pcall(t.palette, t, 1000, {1, "x"})
        assert(not ok and msg:find("bad argument #-1 to '?' (number expected, got string)", 1, true), msg)
        expect(t, {}, "nothing written")
    )lua");
}

}  // namespace
