// host/video.cpp: the `video` module: a window with an OpenGL context set up for 2-D drawing
// in pixel units, clearing, the clear colour, drawing one textured rectangle, presenting, and
// the window title. Texture records and their baking are in host/texture.cpp.
#include <GL/gl.h>

#include "host/host.h"

namespace {

std::string window_title = "playpen";  // applied to every window video.open makes

struct Rect {
    int x, y, w, h;
};

// a + b in 32 bits, wrapping around: a rectangle's far edge for any coordinates a script gives.
int wrapAdd(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

Rect readRect(lua_State *L, int idx) {
    return Rect{static_cast<int>(rectItem(L, idx, 1)), static_cast<int>(rectItem(L, idx, 2)),
                static_cast<int>(rectItem(L, idx, 3)), static_cast<int>(rectItem(L, idx, 4))};
}

int videoInfo(lua_State *L) {
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    lua_createtable(L, 0, 0);
    lua_pushinteger(L, info ? info->current_w : 0);
    lua_setfield(L, -2, "current_w");
    lua_pushinteger(L, info ? info->current_h : 0);
    lua_setfield(L, -2, "current_h");
    return 1;
}

int videoOpen(lua_State *L) {
    int w = luaL_checkinteger(L, 1);
    int h = luaL_checkinteger(L, 2);
    bool fullscreen = lua_toboolean(L, 3);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 1);  // wait for vertical sync where the driver can
    SDL_ShowCursor(0);
    Uint32 flags = SDL_DOUBLEBUF | SDL_OPENGL | SDL_HWSURFACE | (fullscreen ? SDL_FULLSCREEN : 0);
    SDL_SetVideoMode(w, h, 0, flags);
    SDL_WM_SetCaption(window_title.c_str(), window_title.c_str());
    glClearColor(0, 0, 0, 0);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return 0;
}

int videoClear(lua_State *) {
    textureFlushDeferredDeletes();
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    return 0;
}

int videoClearColor(lua_State *L) {
    lua_Integer v = luaL_checkinteger(L, 1);
    glClearColor(((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, 0);
    return 0;
}

int videoFlip(lua_State *) {
    textureFlushDeferredDeletes();
    SDL_GL_SwapBuffers();
    return 0;
}

int videoBlit(lua_State *L) {
    TextureRecord *rec = static_cast<TextureRecord *>(luaL_checkudata(L, 1, "Texture"));
    textureFlushDeferredDeletes();
    if (rec->gl_texture == 0) {
        lua_pushcclosure(L, textureBake, 0);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    Rect src;
    if (lua_type(L, 2) == LUA_TNIL) {
        // A texture without a surface has no size to draw with: nothing to draw.
        if (rec->surface == nullptr) return 0;
        src = Rect{0, 0, rec->surface->w, rec->surface->h};
    } else {
        luaL_checktype(L, 2, LUA_TTABLE);
        SDL_Rect r = rectFromTable(L, 2);
        src = Rect{r.x, r.y, r.w, r.h};
    }
    luaL_checktype(L, 3, LUA_TTABLE);
    Rect dst = readRect(L, 3);
    glBindTexture(GL_TEXTURE_2D, rec->gl_texture);
    float W = static_cast<float>(rec->pow2_w), H = static_cast<float>(rec->pow2_h);
    float s0 = src.x / W, s1 = (src.x + src.w) / W;
    float t0 = src.y / H, t1 = (src.y + src.h) / H;
    int right = wrapAdd(dst.x, dst.w), bottom = wrapAdd(dst.y, dst.h);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(dst.x, dst.y, 0);
    glTexCoord2f(s1, t0);
    glVertex3f(right, dst.y, 0);
    glTexCoord2f(s1, t1);
    glVertex3f(right, bottom, 0);
    glTexCoord2f(s0, t1);
    glVertex3f(dst.x, bottom, 0);
    glEnd();
    return 0;
}

int videoTitle(lua_State *L) {
    videoSetTitle(luaL_checkstring(L, 1));
    return 0;
}

const luaL_Reg kVideoFunctions[] = {
    {"info", videoInfo},   {"open", videoOpen}, {"clear", videoClear},
    {"clear_color", videoClearColor}, {"flip", videoFlip}, {"blit", videoBlit},
    {"title", videoTitle}, {nullptr, nullptr},
};

}  // namespace

void videoSetTitle(const std::string &title) {
    window_title = title;
    SDL_WM_SetCaption(window_title.c_str(), window_title.c_str());
}

void registerVideoAndTexture(lua_State *L) {
    luaL_register(L, "video", kVideoFunctions);
    lua_pop(L, 1);
    registerTexture(L);
}
