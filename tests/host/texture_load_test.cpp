// texture.load of BMP and PNG files made here: what a well-formed image loads as (size, palette,
// colour key, alpha), and that truncated, garbage, wrong-depth and lying-header files load as
// nothing without allocating what their headers claim (a 100000 x 100000 header once made the
// BMP loader allocate and clear about 10 GB for a 64-byte file).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "host/host.h"
#include "tests/host/image_files.h"

namespace {

using namespace image_files;

const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

long peakRssKb() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct TextureLoad : ::testing::Test {
    lua_State *L = nullptr;
    ScratchDir dir;
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        registerTexture(L);
        ASSERT_FALSE(dir.path.empty()) << "a scratch directory";
    }
    void TearDown() override { lua_close(L); }

    std::string write(const std::string &name, const std::string &bytes) { return dir.write(name, bytes); }

    // texture.load(path): the surface of the texture it returns, or null when it returns nothing.
    // The texture stays on the stack until the next load.
    SDL_Surface *load(const std::string &path) {
        lua_settop(L, 0);
        lua_getglobal(L, "texture");
        lua_getfield(L, -1, "load");
        lua_pushstring(L, path.c_str());
        lua_call(L, 1, LUA_MULTRET);
        if (lua_gettop(L) == 1) return nullptr;
        EXPECT_EQ(lua_gettop(L), 2) << "one texture";
        SDL_Surface *surface = static_cast<TextureRecord *>(lua_touserdata(L, 2))->surface;
        EXPECT_NE(surface, nullptr) << "a returned texture has an image";
        return surface;
    }
};

// The colour key of a surface, or -1 when it has none.
long keyOf(const SDL_Surface *s) { return (s->flags & SDL_SRCCOLORKEY) ? static_cast<long>(s->format->colorkey) : -1; }

TEST_F(TextureLoad, WellFormedImagesLoadWithTheirTransparency) {
    const std::vector<Rgb> pal4{kRed, kWhite, kBlack, kBlue};  // the first black entry is 2
    const std::string idx_rows = bytes({0, 0, 1, 0, 2, 3});  // filter byte, then two indices per row
    const std::string rgba_rows = bytes({0, 255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255});
    struct Case {
        const char *name;
        std::string bytes;
        int bits;   // bits per pixel of the loaded surface
        long key;   // its colour key, -1 for none
        bool alpha; // it has an alpha channel
    };
    const Case cases[] = {
        {"bmp8.bmp", bmp8({bytes({0, 1}), bytes({2, 3})}, pal4), 8, 2, false},
        {"bmp8-top-down.bmp", bmp(2, -2, 8, pal4, bytes({0, 1, 0, 0, 2, 3, 0, 0})), 8, 2, false},
        {"bmp8-rle.bmp", bmp(4, 2, 8, pal4, bytes({4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1}), 1), 8, 2, false},
        {"bmp24.bmp", bmp(1, 1, 24, {}, bytes({0, 0, 0, 0})), 24, -1, false},
        // the oldest header (12 bytes, 16-bit sizes): a 30-byte file
        {"bmp24-core.bmp", bytes({'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0,
                                  9, 9, 9, 0}),
         24, -1, false},
        {"palette.png", png(2, 2, 8, 3, idx_rows, plte(pal4)), 8, 2, false},
        {"palette-trns-one.png", png(2, 2, 8, 3, idx_rows, plte(pal4) + pngChunk("tRNS", bytes({255, 0}))), 8,
         1, false},
        {"palette-trns-opaque.png", png(2, 2, 8, 3, idx_rows, plte(pal4) + pngChunk("tRNS", bytes({255, 255, 255}))), 8, -1,
         false},
        {"palette-trns-translucent.png", png(2, 2, 8, 3, idx_rows, plte(pal4) + pngChunk("tRNS", bytes({128}))), 32, -1, true},
        {"grey.png", png(2, 1, 8, 0, bytes({0, 0, 255})), 8, -1, false},
        {"rgb.png", png(1, 1, 8, 2, bytes({0, 0, 0, 0})), 24, -1, false},
        {"grey-alpha.png", png(1, 1, 8, 4, bytes({0, 200, 128})), 32, -1, true},
        {"rgb-trns.png", png(1, 1, 8, 2, bytes({0, 1, 2, 3}), pngChunk("tRNS", bytes({0, 1, 0, 2, 0, 3}))), 24, 0x030201,
         false},
        {"rgba.png", png(2, 2, 8, 6, rgba_rows), 32, -1, true},
        {"rgba16.png", png(1, 1, 16, 6, bytes({0, 255, 255, 0, 0, 0, 0, 128, 0})), 32, -1, true},
    };
    for (const Case &c : cases) {
        SDL_Surface *s = load(write(c.name, c.bytes));
        ASSERT_NE(s, nullptr) << c.name << " loads";
        EXPECT_EQ(s->format->BitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(keyOf(s), c.key) << c.name << ": colour key";
        EXPECT_EQ(s->format->Amask != 0, c.alpha) << c.name << ": alpha channel";
    }
}

TEST_F(TextureLoad, PalettizedPngKeepsItsPalette) {
    SDL_Surface *s = load(write("palette3.png", png(3, 1, 8, 3, bytes({0, 0, 1, 2}), plte({kRed, kGreen, kBlack}))));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 3);
    EXPECT_EQ(s->h, 1);
    ASSERT_NE(s->format->palette, nullptr);
    ASSERT_GE(s->format->palette->ncolors, 3);
    const SDL_Color *c = s->format->palette->colors;
    EXPECT_TRUE(c[0].r == 255 && c[0].g == 0 && c[1].g == 255 && c[2].r == 0 && c[2].b == 0) << "PLTE colours";
    const Uint8 *px = static_cast<const Uint8 *>(s->pixels);
    EXPECT_TRUE(px[0] == 0 && px[1] == 1 && px[2] == 2) << "indices kept";
}

TEST_F(TextureLoad, HostileFilesLoadAsNothingWithoutLargeAllocations) {
    const std::string rgba_row = bytes({0, 255, 255, 255, 255, 255, 255, 255, 255});
    const std::string good_png = png(2, 1, 8, 6, rgba_row);
    const std::string good_bmp = bmp8({bytes({0, 1}), bytes({2, 3})}, {kRed, kWhite, kBlack, kBlue});
    const std::string pixels64(64, '\0');
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "this is not an image at all, only some words of text"},
        {"bmp-magic-only", "BM"},
        {"bmp-truncated", good_bmp.substr(0, good_bmp.size() - 3)},
        {"bmp-header-cut", good_bmp.substr(0, 30)},
        {"bmp-huge", bmp(100000, 100000, 8, {}, pixels64)},
        {"bmp-big", bmp(20000, 20000, 8, {}, pixels64)},
        {"bmp-huge-top-down", bmp(100000, -100000, 24, {}, pixels64)},
        {"bmp-huge-negative-width", bmp(-100000, 100000, 8, {}, pixels64)},
        {"bmp-huge-rle", bmp(20000, 20000, 8, {}, bytes({0, 1}), 1)},
        {"bmp-depth-0", bmp(4, 4, 0, {}, pixels64)},
        {"bmp-depth-7", bmp(4, 4, 7, {}, pixels64)},
        {"bmp-depth-64", bmp(4, 4, 64, {}, std::string(256, '\0'))},
        {"png-signature-only", good_png.substr(0, 8)},
        {"png-truncated", good_png.substr(0, good_png.size() - 20)},
        {"png-huge", png(100000, 100000, 8, 6, rgba_row)},
        {"png-big", png(8000, 8000, 8, 6, rgba_row)},
        {"png-big-1-bit", png(20000, 20000, 1, 3, rgba_row, plte({kBlack, kWhite}))},
        {"png-colour-type-5", png(2, 1, 8, 5, rgba_row)},
        {"png-depth-3-rgba", png(2, 1, 3, 6, rgba_row)},
        {"png-bad-crc", good_png.substr(0, 29) + "XXXX" + good_png.substr(33)},
        // Regression: a chunk claiming 2 GB in a 72-byte file made libpng skip it for minutes.
        {"png-chunk-past-the-end", png(2, 1, 8, 6, rgba_row, std::string("\x7f\xff\xff\xf0tRNS", 8))},
        {"png-without-iend", good_png.substr(0, good_png.size() - 12)},
    };
    long before = peakRssKb();
    for (const Case &c : cases) EXPECT_EQ(load(write(c.name, c.bytes)), nullptr) << c.name;
    EXPECT_EQ(load(dir.path), nullptr) << "a directory";
    EXPECT_EQ(load("/dev/zero"), nullptr) << "an endless device";
    EXPECT_EQ(load(dir.path + "/no-such-file"), nullptr) << "a missing file";
    EXPECT_LT(peakRssKb() - before, 64 * 1024) << "kB of peak memory added while loading";
}

}  // namespace
