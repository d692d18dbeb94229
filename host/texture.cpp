// host/texture.cpp: texture objects: palettized SDL surfaces that scripts load, create, copy,
// recolour, blit into and save, and their OpenGL snapshot made by baking. The `texture`
// module holds the constructors; the `Texture` metatable holds the methods.
#include <GL/gl.h>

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

int textureLoad(lua_State *L) {
    TextureRecord *rec = newTexture(L);
    const char *path = luaL_checkstring(L, 1);
    rec->surface = SDL_LoadBMP_RW(SDL_RWFromFile(path, "rb"), 1);
    if (rec->surface == nullptr) return 0;
    SDL_Palette *pal = rec->surface->format->palette;
    if (pal != nullptr) {
        for (int i = 0; i < pal->ncolors; i++) {
            const SDL_Color &c = pal->colors[i];
            if (c.r == 0 && c.g == 0 && c.b == 0) {
                SDL_SetColorKey(rec->surface, SDL_SRCCOLORKEY, i);  // the first black is transparent
                break;
            }
        }
    }
    return 1;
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
    SDL_UpperBlit(rec->surface, nullptr, tmp, nullptr);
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

