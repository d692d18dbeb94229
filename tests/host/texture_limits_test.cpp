// Textures of size 0, negative and enormous sizes, and blits with rectangles far outside the
// images: each gives its designed result (a surface of that size, or none) and every method
// stays harmless on it. Direct tests of the texture module with real SDL surfaces.
#include <gtest/gtest.h>

#include "host/host.h"
#include "tests/host/image_files.h"

namespace {

struct TextureLimits : ::testing::Test {
    lua_State *L = nullptr;
    image_files::ScratchDir dir;
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        registerTexture(L);
        ASSERT_FALSE(dir.path.empty()) << "a scratch directory";
        lua_pushstring(L, dir.path.c_str());
        lua_setglobal(L, "dir");
    }
    void TearDown() override { lua_close(L); }

    void run(const char *chunk) {
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    }
};

TEST_F(TextureLimits, CreateGivesASurfaceOnlyForSizesItCanHold) {
    run(R"lua(
        local cases = {
            {0, 0, 0}, {0, 5, 0}, {5, 0, 5}, {1, 1, 1}, {640, 480, 640},
            {-1, 5, nil}, {5, -1, nil}, {-2^31, 4, nil}, {4, -2^31, nil},
            {100000, 100000, nil}, {2^31 - 1, 1, nil}, {1, 2^31 - 1, nil},
        }
        local other = texture.create(8, 8)
        for _, c in ipairs(cases) do
            local what = "texture.create(" .. c[1] .. ", " .. c[2] .. ")"
            local t = texture.create(c[1], c[2])
            assert(getmetatable(t) == getmetatable(other), what .. " returns a texture")
            assert(t:w() == c[3], what .. ": width " .. tostring((t:w())))
            if c[3] then assert(t:h() == c[2], what .. ": height") else assert(t:h() == nil, what) end
            -- every method stays harmless on whatever surface there is
            local p = t:palette()
            assert(p == nil or p[0] ~= nil, what .. ": palette")
            t:palette(0, 0xFFFFFF)
            t:palette(0, {1, 2, 3})
            t:blit(other, {0, 0, 8, 8})
            other:blit(t, {0, 0, 8, 8}, {2, 2})
            t:blit(other, {-32768, -32768, 65535, 65535}, {32767, -32768})
            other:blit(t, {2^31 - 1, -2^31, 2^31 - 1, -1}, {-2^31, 2^31 - 1})
            local copy = t:copy()
            assert((copy == nil) == (c[3] == nil), what .. ": copy")
            t:save(dir .. "/saved.bmp")
            t:save("/nonexistent-directory/x.bmp")
            t:__gc()
            assert(t:w() == nil, what .. ": released")
        end
    )lua");
}

// The pixel (x, y) of a texture's 8-bit surface; the texture is the value of global name.
int pixelOf(lua_State *L, const char *name, int x, int y) {
    lua_getglobal(L, name);
    SDL_Surface *s = static_cast<TextureRecord *>(lua_touserdata(L, -1))->surface;
    lua_pop(L, 1);
    return static_cast<const Uint8 *>(s->pixels)[y * s->pitch + x];
}

TEST_F(TextureLimits, BlitRectanglesFarOutsideAreClipped) {
    run(R"lua(
        src = texture.create(4, 4)
        src:palette(0, {0, 0x111111, 0x222222})
        dst = src:copy()  -- the same palette, so that indices are copied as they are
    )lua");
    // src: every pixel index 1 except (3, 3), index 2; dst: all 0.
    for (const char *name : {"src", "dst"}) {
        lua_getglobal(L, name);
        SDL_Surface *s = static_cast<TextureRecord *>(lua_touserdata(L, -1))->surface;
        lua_pop(L, 1);
        bool is_src = name[0] == 's';
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                static_cast<Uint8 *>(s->pixels)[y * s->pitch + x] = !is_src ? 0 : (x == 3 && y == 3) ? 2 : 1;
    }
    run(R"lua(
        local far = {
            {{30000, 0, 4, 4}}, {{0, 30000, 4, 4}}, {{-30000, -30000, 4, 4}},
            {{0, 0, 4, 4}, {30000, 30000}}, {{0, 0, 4, 4}, {-30000, 0}}, {{0, 0, 4, 4}, {-4, -4}},
            {{65536 * 3 + 30000, 0, 4, 4}}, {{0, 0, 4, 4}, {65536 * 100 + 20000, 0}},
        }
        for _, c in ipairs(far) do dst:blit(src, c[1], c[2]) end
    )lua");
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(pixelOf(L, "dst", x, y), 0) << "nothing copied to " << x << "," << y;
    // Partly outside: only the overlap is copied, shifted up and left by one.
    run("dst:blit(src, {0, 0, 4, 4}, {-1, -1})");
    EXPECT_EQ(pixelOf(L, "dst", 2, 2), 2) << "the source's corner moved up and left by one";
    EXPECT_EQ(pixelOf(L, "dst", 3, 3), 0) << "nothing beyond the overlap";
    EXPECT_EQ(pixelOf(L, "dst", 0, 0), 1);
}

// Self-blits with overlapping rectangles, through each kind of blit SDL picks: keyed, plain
// copy (a 24-bit image without key) and alpha blending (an RGBA image).
TEST_F(TextureLimits, BlitOntoItselfIsHarmless) {
    using namespace image_files;
    dir.write("self-blit.bmp", bmp(64, 64, 24, {}, std::string(64 * 64 * 3, '\x7f')));
    std::string rgba_rows;
    for (int y = 0; y < 64; y++) rgba_rows += '\0' + std::string(64 * 4, '\x80');
    dir.write("self-blit.png", png(64, 64, 8, 6, rgba_rows));
    run(R"lua(
        local images = {
            texture.create(64, 64),
            assert(texture.load(dir .. "/self-blit.bmp")),
            assert(texture.load(dir .. "/self-blit.png")),
        }
        for _, t in ipairs(images) do
            for _, pos in ipairs({{1, 0}, {0, 1}, {-1, -1}, {3, 3}, {63, 63}}) do
                t:blit(t, {0, 0, 64, 64}, pos)
                t:blit(t, {1, 1, 64, 64})
            end
        end
    )lua");
}

}  // namespace
