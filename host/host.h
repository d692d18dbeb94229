// host/host.h: what the files of the playpen host share: the module registration routines
// called by the entry (host/main.cpp), the error reporter, and the few pieces one module
// takes from another (the texture record and its bake function for video.blit).
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

#include "engine/playpen.h"

// Registers `video`, then `texture` and the `Texture` metatable (host/video.cpp, host/texture.cpp).
void registerVideoAndTexture(lua_State *L);
void registerTexture(lua_State *L);
// Fills and opens the audio device (paused) and publishes the global table `audio`.
void registerAudio(lua_State *L);
void registerInput(lua_State *L);
void registerBuffer(lua_State *L);
void registerTimer(lua_State *L);

// Item i of the table at idx, read with metamethods (lua_gettable) and rounded to an integer;
// a missing or non-numeric item reads as 0.
inline lua_Integer rectItem(lua_State *L, int idx, int i) {
    lua_pushinteger(L, i);
    lua_gettable(L, idx);
    lua_Integer v = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v;
}

// Items 1 to 4 of the table at idx as SDL holds a rectangle: the low 16 bits of each, x and y
// signed, width and height unsigned. With only_position, items 3 and 4 are not read (size 0).
inline SDL_Rect rectFromTable(lua_State *L, int idx, bool only_position = false) {
    SDL_Rect r;
    r.x = static_cast<Sint16>(rectItem(L, idx, 1));
    r.y = static_cast<Sint16>(rectItem(L, idx, 2));
    r.w = only_position ? 0 : static_cast<Uint16>(rectItem(L, idx, 3));
    r.h = only_position ? 0 : static_cast<Uint16>(rectItem(L, idx, 4));
    return r;
}

// A function, or a value whose metatable has __call.
inline bool hostIsCallable(lua_State *L, int idx) {
    if (lua_isfunction(L, idx)) return true;
    if (!luaL_getmetafield(L, idx, "__call")) return false;
    lua_pop(L, 1);
    return true;
}

// The payload of every texture userdata.
struct TextureRecord {
    SDL_Surface *surface;  // the image, owned; null when there is none
    uint32_t gl_texture;   // OpenGL texture name, owned; 0 until the first bake
    uint32_t pow2_w;       // width of the uploaded texture; 0 until the first bake
    uint32_t pow2_h;       // height of the uploaded texture; 0 until the first bake
};

// The `bake` method: uploads the surface of the texture at argument 1 to OpenGL.
int textureBake(lua_State *L);
// Deletes the OpenGL textures whose finalizers ran off the main thread. Called by every video
// function, on the thread that owns the OpenGL context.
void textureFlushDeferredDeletes();
// Remembers the calling thread as the one that owns the OpenGL context.
void hostMarkMainThread();
bool hostOnMainThread();

// The audio callback SDL calls (userdata is the main interpreter state).
void audio_callback(void *userdata, Uint8 *stream, int len);
// The run loop's use of the audio lock (host/audio.cpp): taken for each resume of `main`,
// released after it; audioPlay unpauses the device after a yield; audioLetWaitingCallbackRun
// steps aside after a resume when SDL's audio thread is due to take the lock, so that it gets it.
void audioLockForResume();
void audioUnlockAfterResume();
void audioPlay();
void audioLetWaitingCallbackRun();
// Called by the exit hook: no further script calls from the audio thread, and the lock is
// released if the run loop holds it (SDL_Quit waits for the audio thread, which needs it).
void audioStopForExit();
// While it lives, the audio lock is released if the calling thread is the run loop holding it
// (timer.sleep); anywhere else (the audio thread, start-up) it does nothing.
struct AudioLockReleased {
    AudioLockReleased();
    ~AudioLockReleased();
    AudioLockReleased(const AudioLockReleased &) = delete;
    AudioLockReleased &operator=(const AudioLockReleased &) = delete;
    const bool released;
};

// Records one yield of `main` for timer.delta and timer.fps (host/timer.cpp).
void timerNoteYield();
// Sets the window title now and for every later video.open (host/video.cpp).
void videoSetTitle(const std::string &title);

// Ending the process (host/shutdown.cpp). installFatalXErrorHandlers goes before SDL_Init (so
// SDL's own handler passes errors on to it), installExitHook after atexit(SDL_Quit) (so it runs
// first), installSignalHandlers after SDL_Init (SDL's handlers still get the first signal).
void installFatalXErrorHandlers();
void installExitHook();
void installSignalHandlers();
// While the "Error" box is open any SIGINT or SIGTERM ends the process at once.
void hostNoteErrorBox(bool open);
// Flushes the C streams and ends the process without the exit handlers.
[[noreturn]] void hostEndProcessNow(int status);

// Writes the value on top of L's stack to stderr, shows it in the "Error" box and appends it to
// error.log.
int report_error(lua_State *L);
// The same for any text: `shown` goes to stderr and the box, `logged` to error.log.
void reportToUser(const std::string &shown, const std::string &logged);
// The text a report shows for the value at idx (a non-string value is reported by its type name).
std::string reportText(lua_State *L, int idx);
// Shows text under the title "Error" and waits until the user dismisses it (host/message_box.cpp).
void showErrorBox(const std::string &text);
// Appends text and one newline to error.log.
void appendErrorLog(const std::string &text);
