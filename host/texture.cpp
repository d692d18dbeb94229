// host/texture.cpp: texture objects: SDL surfaces that scripts load (BMP, PNG), create, copy,
// recolour, blit into and save, and their OpenGL snapshot made by baking. The `texture`
// module holds the constructors; the `Texture` metatable holds the methods.
#include <GL/gl.h>
#include <SDL_image.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "host/host.h"

namespace {

constexpr int kMaxPow2Exponent = 15;  // 32768: the largest side a texture can be baked with
const char *const kTextureMeta = "Texture";

// OpenGL names released by finalizers that ran off the main thread (the collector also runs
// in the audio callback); deleted by the next video call on the main thread.
std::mutex deferred_mutex;
std::vector<GLuint> deferred_deletes;

void deleteGlTexture(GLuint name) {
    if (hostOnMainThread()) {
        glDeleteTextures(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(deferred_mutex);
    deferred_deletes.push_back(name);
}

TextureRecord *checkTexture(lua_State *L, int idx) {
    return static_cast<TextureRecord *>(luaL_checkudata(L, idx, kTextureMeta));
}

// A new, empty texture on top of the stack.
TextureRecord *newTexture(lua_State *L) {
    TextureRecord *rec = static_cast<TextureRecord *>(lua_newuserdata(L, sizeof(TextureRecord)));
    memset(rec, 0, sizeof *rec);
    lua_getfield(L, LUA_REGISTRYINDEX, kTextureMeta);
    lua_setmetatable(L, -2);
    return rec;
}

// The smallest power of two >= n up to 32768, or 0 when n is larger.
uint32_t pow2Size(int n) {
    for (int i = 0; i <= kMaxPow2Exponent; i++)
        if ((1 << i) >= n) return 1u << i;
    return 0;
}

Uint32 colourOf(const SDL_Color &c) { return static_cast<Uint32>(c.r) << 16 | static_cast<Uint32>(c.g) << 8 | c.b; }

SDL_Color entryOf(lua_Integer rgb) {
    SDL_Color c;
    c.r = static_cast<Uint8>(rgb >> 16);
    c.g = static_cast<Uint8>(rgb >> 8);
    c.b = static_cast<Uint8>(rgb);
    c.unused = 0;
    return c;
}

// ---- Loading ----
// A file's header is read before the decoder runs: a header whose pixel data cannot be in the
// file is refused, so that no surface is allocated beyond what the file can really describe.

constexpr uint64_t kDeflateMaxRatio = 1032;     // deflate never expands a byte into more than this
constexpr uint64_t kRlePixelsPerByte = 128;     // a 2-byte run of an RLE bitmap gives at most 255 pixels
constexpr size_t kHeadBytes = 34;               // a BMP's headers up to its compression field
constexpr size_t kCoreHeadBytes = 26;           // the same with the oldest, 12-byte information header
const Uint8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t le16(const Uint8 *p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const Uint8 *p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be32(const Uint8 *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Reads n bytes at offset; false when the stream does not hold them.
bool readAt(SDL_RWops *rw, int64_t offset, Uint8 *out, size_t n) {
    return SDL_RWseek(rw, static_cast<int>(offset), RW_SEEK_SET) == offset &&
           SDL_RWread(rw, out, 1, static_cast<int>(n)) == static_cast<int>(n);
}

// a * b <= limit, without overflow.
bool productAtMost(uint64_t a, uint64_t b, uint64_t limit) { return a == 0 || b <= limit / a; }

struct ImageFacts {
    bool fits = false;         // the header describes pixels that can be in the file
    bool png = false;          // the file is a PNG (otherwise it goes to the BMP loader)
    bool png_palette = false;  // a PNG of colour type 3, whose pixels are palette indices
    bool png_trns = false;     // the PNG has a transparency chunk before its image data
};

// A BMP whose first got bytes are in head: uncompressed rows must all be in the file; RLE data
// can describe at most kRlePixelsPerByte pixels per byte.
bool bmpFits(const Uint8 *head, size_t got, int64_t file_size) {
    if (got < kCoreHeadBytes || head[0] != 'B' || head[1] != 'M') return false;
    bool core = le32(head + 14) == 12;  // the oldest header: 16-bit sizes, no compression field
    if (!core && got < kHeadBytes) return false;
    int64_t w = core ? int64_t{le16(head + 18)} : int64_t{static_cast<int32_t>(le32(head + 18))};
    int64_t h = core ? int64_t{le16(head + 20)} : int64_t{static_cast<int32_t>(le32(head + 22))};
    uint64_t bpp = le16(head + (core ? 24 : 28));
    uint32_t compression = core ? 0 : le32(head + 30);
    uint64_t aw = static_cast<uint64_t>(w < 0 ? -w : w), ah = static_cast<uint64_t>(h < 0 ? -h : h);
    uint64_t size = static_cast<uint64_t>(file_size);
    if (compression == 1 || compression == 2) return productAtMost(aw, ah, kRlePixelsPerByte * size);
    uint64_t stride = (aw * bpp + 31) / 32 * 4;
    return productAtMost(stride, ah, size);
}

// A PNG: its filtered rows must be reachable by deflate from the file's bytes, and every chunk
// up to IEND must lie inside the file (SDL_image ignores short reads, so libpng would skip a
// chunk claiming gigabytes past the end a few bytes at a time). Also notes whether a
// transparency chunk comes before the image data.
void inspectPng(SDL_RWops *rw, int64_t file_size, ImageFacts *facts) {
    Uint8 ihdr[25];  // length, type and the 13 bytes of the first chunk, after the signature
    if (!readAt(rw, 8, ihdr, sizeof ihdr) || memcmp(ihdr + 4, "IHDR", 4) != 0) return;
    uint64_t w = be32(ihdr + 8), h = be32(ihdr + 12), depth = ihdr[16];
    int colour_type = ihdr[17];
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type; 0: no such type
    if (colour_type > 6 || kChannels[colour_type] == 0) return;
    uint64_t row = 1 + (w * depth * static_cast<uint64_t>(kChannels[colour_type]) + 7) / 8;
    if (!productAtMost(row, h, kDeflateMaxRatio * static_cast<uint64_t>(file_size))) return;
    Uint8 chunk[8];  // length and type
    bool image_data_seen = false;
    for (int64_t at = 8;; at += 12 + static_cast<int64_t>(be32(chunk))) {
        if (!readAt(rw, at, chunk, sizeof chunk) || at + 12 + static_cast<int64_t>(be32(chunk)) > file_size) return;
        if (memcmp(chunk + 4, "IEND", 4) == 0) break;
        image_data_seen = image_data_seen || memcmp(chunk + 4, "IDAT", 4) == 0;
        if (!image_data_seen && memcmp(chunk + 4, "tRNS", 4) == 0) facts->png_trns = true;
    }
    facts->fits = true;
    facts->png_palette = colour_type == 3;
}

ImageFacts inspectImage(SDL_RWops *rw) {
    ImageFacts facts;
    int64_t file_size = SDL_RWseek(rw, 0, RW_SEEK_END);
    Uint8 head[kHeadBytes];
    size_t got = file_size < static_cast<int64_t>(sizeof head) ? static_cast<size_t>(file_size) : sizeof head;
    if (file_size < static_cast<int64_t>(sizeof kPngSignature) || !readAt(rw, 0, head, got)) return facts;
    facts.png = memcmp(head, kPngSignature, sizeof kPngSignature) == 0;
    if (facts.png)
        inspectPng(rw, file_size, &facts);
    else
        facts.fits = bmpFits(head, got, file_size);
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    return facts;
}

// Makes the first black palette entry transparent, as palettized images have it by default.
void keyFirstBlack(SDL_Surface *surface) {
    SDL_Palette *pal = surface->format->palette;
    for (int i = 0; i < pal->ncolors; i++) {
        const SDL_Color &c = pal->colors[i];
        if (c.r == 0 && c.g == 0 && c.b == 0) {
            SDL_SetColorKey(surface, SDL_SRCCOLORKEY, i);
            return;
        }
    }
}

// The image of a BMP or PNG file, or null when it cannot be loaded. A palettized image has its
// first black entry keyed, unless it is a PNG with a transparency chunk, which SDL_image has
// turned into a colour key or an alpha channel already.
SDL_Surface *loadImage(const char *path) {
    SDL_RWops *rw = SDL_RWFromFile(path, "rb");
    if (rw == nullptr) return nullptr;
    ImageFacts facts = inspectImage(rw);
    SDL_Surface *surface = nullptr;
    if (facts.fits) surface = facts.png ? IMG_LoadPNG_RW(rw) : SDL_LoadBMP_RW(rw, 0);
    SDL_RWclose(rw);
    if (surface == nullptr || surface->format->palette == nullptr) return surface;
    if (!facts.png || (facts.png_palette && !facts.png_trns)) keyFirstBlack(surface);
    return surface;
}

int textureLoad(lua_State *L) {
    TextureRecord *rec = newTexture(L);
    const char *path = luaL_checkstring(L, 1);
    rec->surface = loadImage(path);
    return rec->surface == nullptr ? 0 : 1;
}

// texture.create(w, h), texture.create(tex) and tex:copy().
int textureCreate(lua_State *L) {
    TextureRecord *rec = newTexture(L);
    if (lua_isnumber(L, 1)) {
        int h = luaL_checkinteger(L, 2);
        int w = luaL_checkinteger(L, 1);
        rec->surface = SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0);
        if (rec->surface != nullptr) SDL_SetColorKey(rec->surface, SDL_SRCCOLORKEY, 0);
        return 1;
    }
    TextureRecord *src = checkTexture(L, 1);
    if (src->surface == nullptr) return 0;
    rec->surface = SDL_ConvertSurface(src->surface, src->surface->format, SDL_SRCCOLORKEY);
    return 1;
}

int textureGc(lua_State *L) {
    TextureRecord *rec = checkTexture(L, 1);
    if (rec->surface != nullptr) {
        SDL_FreeSurface(rec->surface);
        rec->surface = nullptr;
    }
    if (rec->gl_texture != 0) {
        deleteGlTexture(rec->gl_texture);
        rec->gl_texture = 0;
    }
    return 0;
}

int textureW(lua_State *L) {
    TextureRecord *rec = checkTexture(L, 1);
    if (rec->surface == nullptr) return 0;
    lua_pushinteger(L, rec->surface->w);
    return 1;
}

int textureH(lua_State *L) {
    TextureRecord *rec = checkTexture(L, 1);
    if (rec->surface == nullptr) return 0;
    lua_pushinteger(L, rec->surface->h);
    return 1;
}

// The palette entries [first, first + count) that exist: the range clipped to 0..ncolors-1.
struct PaletteSpan {
    int first;  // the first entry inside the palette
    int count;  // how many entries from there; 0 when the range misses the palette
};

PaletteSpan clipToPalette(int64_t first, int64_t count, int ncolors) {
    int64_t lo = first < 0 ? 0 : first;
    int64_t hi = first + count > ncolors ? ncolors : first + count;
    if (hi <= lo) return PaletteSpan{0, 0};
    return PaletteSpan{static_cast<int>(lo), static_cast<int>(hi - lo)};
}

// Sets palette entries first, first + 1, ... from items 1..m of the table at idx. Entries
// outside the palette are left out; items that are missing inside 1..m keep the entry's
// current colour; other keys are ignored. Every item is still checked, wherever it would go.
void setPaletteFromTable(lua_State *L, SDL_Surface *surface, int first, int idx) {
    SDL_Palette *pal = surface->format->palette;
    int64_t m = static_cast<int64_t>(lua_objlen(L, idx));
    PaletteSpan span = clipToPalette(first, m, pal->ncolors);
    std::vector<SDL_Color> entries(pal->colors + span.first, pal->colors + span.first + span.count);
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        lua_Integer rgb = luaL_checkinteger(L, -1);
        lua_Integer key = luaL_checkinteger(L, -2);
        int64_t at = static_cast<int64_t>(first) + key - 1;  // the palette entry of this item
        if (key >= 1 && key <= m && at >= span.first && at < span.first + span.count)
            entries[static_cast<size_t>(at - span.first)] = entryOf(rgb);
        lua_pop(L, 1);
    }
    if (span.count > 0) SDL_SetColors(surface, entries.data(), span.first, span.count);
}

int texturePalette(lua_State *L) {
    TextureRecord *rec = checkTexture(L, 1);
    if (rec->surface == nullptr || rec->surface->format->palette == nullptr) return 0;
    SDL_Palette *pal = rec->surface->format->palette;
    if (lua_gettop(L) == 1) {
        lua_createtable(L, 0, pal->ncolors);
        for (int i = 0; i < pal->ncolors; i++) {
            lua_pushinteger(L, static_cast<lua_Integer>(colourOf(pal->colors[i])));
            lua_rawseti(L, -2, i);
        }
        return 1;
    }
    int i = luaL_checkinteger(L, 2);
    bool inside = i >= 0 && i < pal->ncolors;
    if (lua_gettop(L) == 2) {
        if (!inside) return 0;
        lua_pushinteger(L, static_cast<lua_Integer>(colourOf(pal->colors[i])));
        return 1;
    }
    if (lua_type(L, 3) == LUA_TTABLE) {
        setPaletteFromTable(L, rec->surface, i, 3);
    } else {
        SDL_Color entry = entryOf(luaL_checkinteger(L, 3));
        if (inside) SDL_SetColors(rec->surface, &entry, i, 1);  // an entry outside is not written
    }
    return 0;
}

int textureBlit(lua_State *L) {
    TextureRecord *dst = checkTexture(L, 1);
    TextureRecord *src = checkTexture(L, 2);
    luaL_checktype(L, 3, LUA_TTABLE);
    SDL_Rect rect = rectFromTable(L, 3);
    if (src->surface == nullptr || dst->surface == nullptr) return 0;
    if (lua_gettop(L) <= 3 || lua_isnil(L, 4)) {
        SDL_UpperBlit(src->surface, &rect, dst->surface, nullptr);
        return 0;
    }
    luaL_checktype(L, 4, LUA_TTABLE);
    SDL_Rect pos = rectFromTable(L, 4, true);
    SDL_UpperBlit(src->surface, &rect, dst->surface, &pos);
    return 0;
}

int textureSave(lua_State *L) {
    TextureRecord *rec = checkTexture(L, 1);
    if (rec->surface == nullptr) return 0;
    const char *path = luaL_checkstring(L, 2);
    SDL_SaveBMP_RW(rec->surface, SDL_RWFromFile(path, "wb"), 1);
    return 0;
}

// Copies the whole image into the top-left corner of tmp. An image with an alpha channel that
// SDL blends when blitted is copied with its alpha instead, so that OpenGL blends it when drawn.
void copyForUpload(SDL_Surface *surface, SDL_Surface *tmp) {
    Uint32 alpha_flags = surface->flags & (SDL_SRCALPHA | SDL_RLEACCEL);
    Uint8 alpha = surface->format->alpha;
    bool blended = surface->format->Amask != 0 && (alpha_flags & SDL_SRCALPHA) != 0;
    if (blended) SDL_SetAlpha(surface, 0, SDL_ALPHA_OPAQUE);
    SDL_UpperBlit(surface, nullptr, tmp, nullptr);
    if (blended) SDL_SetAlpha(surface, alpha_flags, alpha);
}

const luaL_Reg kTextureFunctions[] = {
    {"load", textureLoad},
    {"create", textureCreate},
    {nullptr, nullptr},
};

const luaL_Reg kTextureMethods[] = {
    {"__gc", textureGc},   {"w", textureW},       {"h", textureH},       {"palette", texturePalette},
    {"blit", textureBlit}, {"bake", textureBake}, {"save", textureSave}, {"copy", textureCreate},
    {nullptr, nullptr},
};

}  // namespace

int textureBake(lua_State *L) {
    TextureRecord *rec = checkTexture(L, 1);
    if (rec->surface == nullptr) return 0;
    uint32_t ph = pow2Size(rec->surface->h);
    uint32_t pw = pow2Size(rec->surface->w);
    if (pw == 0 || ph == 0)
        return luaL_error(L, "cannot bake a texture of %d x %d pixels (at most 32768 on each side)",
                          rec->surface->w, rec->surface->h);
    if (rec->gl_texture == 0) glGenTextures(1, &rec->gl_texture);
    glBindTexture(GL_TEXTURE_2D, rec->gl_texture);
    SDL_Surface *tmp = SDL_CreateRGBSurface(0, static_cast<int>(pw), static_cast<int>(ph), 32, 0x000000FF,
                                            0x0000FF00, 0x00FF0000, 0xFF000000);
    if (tmp == nullptr) return luaL_error(L, "not enough memory");
    copyForUpload(rec->surface, tmp);
    rec->pow2_w = static_cast<uint32_t>(tmp->w);
    rec->pow2_h = static_cast<uint32_t>(tmp->h);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, tmp->w, tmp->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, tmp->pixels);
    SDL_FreeSurface(tmp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return 0;
}

void textureFlushDeferredDeletes() {
    std::lock_guard<std::mutex> lock(deferred_mutex);
    if (deferred_deletes.empty()) return;
    glDeleteTextures(static_cast<GLsizei>(deferred_deletes.size()), deferred_deletes.data());
    deferred_deletes.clear();
}

void registerTexture(lua_State *L) {
    luaL_register(L, "texture", kTextureFunctions);
    lua_pop(L, 1);
    luaL_newmetatable(L, kTextureMeta);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kTextureMethods);
    lua_pop(L, 1);
}

