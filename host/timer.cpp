// host/timer.cpp: the `timer` module: a monotonic wall clock for scripts, sleeping with the
// audio lock released, and the frame timing (delta, frames per second) that the run loop
// records at every yield of `main`.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/host.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr double kLongestSleep = 1e9;    // seconds; keeps the conversion to nanoseconds in range
constexpr double kFpsWindow = 1.0;       // seconds over which frames are counted

const Clock::time_point start_time = Clock::now();

// Written by the run loop at the end of each resume and read by scripts, always under the
// audio lock.
struct FrameTiming {
    bool any_yield = false;         // `main` has yielded at least once
    Clock::time_point last_yield;   // time of the most recent yield
    double delta = 0;               // seconds between the two most recent yields
    Clock::time_point window_start; // start of the window in which frames are being counted
    int window_frames = 0;          // yields in that window
    double fps = 0;                 // frames per second of the last full window
} frames;

double secondsSince(Clock::time_point t, Clock::time_point now) { return Seconds(now - t).count(); }

int timerTime(lua_State *L) {
    lua_pushnumber(L, secondsSince(start_time, Clock::now()));
    return 1;
}

int timerSleep(lua_State *L) {
    double seconds = luaL_checknumber(L, 1);
    if (!(seconds > 0)) return 0;  // also NaN
    AudioLockReleased unlocked;   // sound keeps playing while `main` sleeps
    std::this_thread::sleep_for(Seconds(std::min(seconds, kLongestSleep)));
    return 0;
}

int timerDelta(lua_State *L) {
    lua_pushnumber(L, frames.delta);
    return 1;
}

// Until the first window is full, the rate so far.
int timerFps(lua_State *L) {
    double fps = frames.fps;
    if (fps == 0 && frames.window_frames > 0) {
        double elapsed = secondsSince(frames.window_start, frames.last_yield);
        if (elapsed > 0) fps = frames.window_frames / elapsed;
    }
    lua_pushnumber(L, fps);
    return 1;
}

const luaL_Reg kTimerFunctions[] = {
    {"time", timerTime},
    {"sleep", timerSleep},
    {"delta", timerDelta},
    {"fps", timerFps},
    {nullptr, nullptr},
};

}  // namespace

void timerNoteYield() {
    Clock::time_point now = Clock::now();
    if (!frames.any_yield) {
        frames.window_start = now;
        frames.any_yield = true;
    } else {
        frames.delta = secondsSince(frames.last_yield, now);
        frames.window_frames++;
        double elapsed = secondsSince(frames.window_start, now);
        if (elapsed >= kFpsWindow) {
            frames.fps = frames.window_frames / elapsed;
            frames.window_start = now;
            frames.window_frames = 0;
        }
    }
    frames.last_yield = now;
}

void registerTimer(lua_State *L) {
    luaL_register(L, "timer", kTimerFunctions);
    lua_pop(L, 1);
}
