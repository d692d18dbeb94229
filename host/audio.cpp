// host/audio.cpp: the audio device and the global table `audio`. SDL's audio thread calls
// audio_callback, which runs the script's `audio.callback` on the main interpreter state and
// copies the returned sample bytes into SDL's buffer. Also the run loop's side of the audio
// lock: who holds it, the fair hand-over to SDL's audio thread, and releasing it at exit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/host.h"

namespace {

using Clock = std::chrono::steady_clock;

// The lock is not fair: the run loop takes it again right after releasing it, and SDL's audio
// thread, woken to take it, nearly always finds it taken again. So after a resume the run loop
// sometimes steps aside. When one of our callbacks is due it waits until the callback has
// started, for at most kDueWait (a due callback is normally waiting already and starts within
// microseconds). SDL's audio thread also takes the lock more often than it calls us (to move
// buffered samples on), which we cannot see: after every kLongHold of holding the lock the run
// loop pauses for kStepAside, time enough for a waiting thread to take the lock.
constexpr auto kDueWait = std::chrono::milliseconds(5);
constexpr auto kLongHold = std::chrono::milliseconds(4);
constexpr auto kStepAside = std::chrono::microseconds(100);

SDL_AudioSpec audio_spec;
bool device_open = false;                     // SDL_OpenAudio succeeded
std::atomic<bool> run_loop_holds_lock{false};  // the main thread holds the lock for a resume
std::atomic<bool> exiting{false};              // the process is ending: no more script calls

// The hand-over: each callback counts itself when it starts; the run loop waits on these.
struct HandOver {
    std::mutex mutex;
    std::condition_variable started;
    unsigned long callbacks = 0;  // callbacks started so far
    bool playing = false;         // the device was unpaused
    Clock::time_point last;       // when the last callback started (or the device was unpaused)
    Clock::duration period{};     // the time the device takes to play one callback's samples
    Clock::time_point locked_at;  // when the run loop took the lock (run loop only)
    Clock::duration held{};       // lock time of the run loop since it last stepped aside
} hand_over;

void setIntField(lua_State *L, const char *key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void noteCallbackStarted() {
    std::lock_guard<std::mutex> guard(hand_over.mutex);
    hand_over.callbacks++;
    hand_over.last = Clock::now();
    hand_over.started.notify_all();
}

}  // namespace

void audio_callback(void *userdata, Uint8 *stream, int len) {
    if (exiting) {
        memset(stream, audio_spec.silence, static_cast<size_t>(len));
        return;
    }
    noteCallbackStarted();
    lua_State *L = static_cast<lua_State *>(userdata);
    lua_getfield(L, LUA_GLOBALSINDEX, "audio");
    lua_getfield(L, -1, "callback");
    lua_remove(L, -2);
    if (!hostIsCallable(L, -1)) {
        lua_pushfstring(L, "audio.callback is not a function (a %s value)", luaL_typename(L, -1));
        lua_error(L);
    }
    lua_pushinteger(L, len);
    lua_call(L, 1, 1);
    size_t n;
    const char *s = lua_tolstring(L, -1, &n);
    if (s == nullptr) n = 0;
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
    device_open = SDL_OpenAudio(&audio_spec, nullptr) == 0;
    if (!device_open)
        fprintf(stderr, "playpen: no audio device could be opened (%s); the game runs without sound\n",
                SDL_GetError());
    // One callback's worth of samples at the device rate (SDL converts to the requested format).
    const double period_seconds = static_cast<double>(audio_spec.samples) / audio_spec.freq;
    hand_over.period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period_seconds));
    lua_createtable(L, 0, 0);
    setIntField(L, "freq", audio_spec.freq);
    setIntField(L, "channels", audio_spec.channels);
    setIntField(L, "silence", audio_spec.silence);
    setIntField(L, "samples", audio_spec.samples);
    setIntField(L, "size", static_cast<int>(audio_spec.size));
    lua_setfield(L, LUA_GLOBALSINDEX, "audio");
}

void audioLockForResume() {
    SDL_LockAudio();
    hand_over.locked_at = Clock::now();
    run_loop_holds_lock = true;
}

void audioUnlockAfterResume() {
    run_loop_holds_lock = false;
    hand_over.held += Clock::now() - hand_over.locked_at;
    SDL_UnlockAudio();
}

void audioPlay() {
    SDL_PauseAudio(0);
    std::lock_guard<std::mutex> guard(hand_over.mutex);
    if (!hand_over.playing) {
        hand_over.playing = true;
        hand_over.last = Clock::now();  // the first callback comes within one period
    }
}

void audioLetWaitingCallbackRun() {
    if (!device_open) return;
    std::unique_lock<std::mutex> guard(hand_over.mutex);
    if (!hand_over.playing) return;
    Clock::time_point now = Clock::now();
    unsigned long seen = hand_over.callbacks;
    if (now >= hand_over.last + hand_over.period) {
        hand_over.held = Clock::duration{};
        if (!hand_over.started.wait_until(guard, now + kDueWait, [&] { return hand_over.callbacks != seen; }))
            hand_over.last = now;  // the device is late: no new wait for a period
    } else if (hand_over.held >= kLongHold) {
        // Sleeping would cost far more than this on a busy machine; a waiting thread was
        // woken by the unlock and needs only to be scheduled.
        hand_over.held = Clock::duration{};
        guard.unlock();
        while (Clock::now() < now + kStepAside) std::this_thread::yield();
    }
}

AudioLockReleased::AudioLockReleased() : released(hostOnMainThread() && run_loop_holds_lock) {
    if (released) audioUnlockAfterResume();
}

AudioLockReleased::~AudioLockReleased() {
    if (released) audioLockForResume();
}

void audioStopForExit() {
    exiting = true;
    if (run_loop_holds_lock) audioUnlockAfterResume();
}
