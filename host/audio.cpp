// host/audio.cpp: the audio device and the global table `audio`. SDL's audio thread calls
// audio_callback, which runs the script's `audio.callback` on the main interpreter state and
// copies the returned sample bytes into SDL's buffer.
#include <cstring>

#include "host/host.h"

namespace {

SDL_AudioSpec audio_spec;

void setIntField(lua_State *L, const char *key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

}  // namespace

void audio_callback(void *userdata, Uint8 *stream, int len) {
    lua_State *L = static_cast<lua_State *>(userdata);
    lua_getfield(L, LUA_GLOBALSINDEX, "audio");
    lua_getfield(L, -1, "callback");
    lua_remove(L, -2);
    lua_pushinteger(L, len);
    lua_call(L, 1, 1);
    size_t n;
    const char *s = lua_tolstring(L, -1, &n);
    if (n > static_cast<size_t>(len)) lua_error(L);  // the returned string is the error value
    if (s != nullptr) memcpy(stream, s, n);
    lua_settop(L, -2);
}

void registerAudio(lua_State *L) {
    memset(&audio_spec, 0, sizeof audio_spec);
    audio_spec.freq = 11025;
    audio_spec.format = AUDIO_S8;
    audio_spec.channels = 2;
    audio_spec.samples = 1024;
    audio_spec.callback = audio_callback;
    audio_spec.userdata = L;
    SDL_OpenAudio(&audio_spec, nullptr);
    lua_createtable(L, 0, 0);
    setIntField(L, "freq", audio_spec.freq);
    setIntField(L, "channels", audio_spec.channels);
    setIntField(L, "silence", audio_spec.silence);
    setIntField(L, "samples", audio_spec.samples);
    setIntField(L, "size", static_cast<int>(audio_spec.size));
    lua_setfield(L, LUA_GLOBALSINDEX, "audio");
}
