// host/shutdown.cpp: how the playpen process ends when it is not through `main` returning: the
// exit hook that frees SDL's audio thread before SDL_Quit waits for it, fatal X errors and a
// lost display (and broken pipes), and SIGINT/SIGTERM (the first is a quit event, a second
// one ends the process).
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "host/host.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr time_t kSecondSignalWindow = 3;  // seconds in which a second signal ends the process

volatile sig_atomic_t error_box_open = 0;
volatile sig_atomic_t last_signal_time = 0;  // monotonic seconds of the last signal; 0: none yet
struct sigaction sdl_handlers[NSIG];          // what SDL installed, so the first signal reaches it

// Runs first among the exit handlers (it is registered after SDL_Quit). On the main thread it
// releases the audio lock the run loop may hold, so that SDL_Quit's wait for the audio thread
// can end. On the audio thread (exit called from audio.callback) SDL_Quit would wait for the
// calling thread itself, so the process ends here with the same status, streams flushed.
void freeAudioThreadAtExit(int status, void *) {
    if (!hostOnMainThread()) hostEndProcessNow(status);
    audioStopForExit();
}

// Any X protocol error ends the process, as Xlib's default handler does, but without running
// the exit handlers: SDL_Quit would talk to the same broken display and could wait forever.
int endOnXError(Display *display, XErrorEvent *error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "playpen: fatal X error: %s (request code %d); was the window closed by another program?\n",
            text, error->request_code);
    hostEndProcessNow(1);
}

int endOnLostDisplay(Display *) {
    fputs("playpen: the connection to the display was lost\n", stderr);
    hostEndProcessNow(1);
}

time_t monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + 1;  // never 0, which means "no signal yet"
}

void installSignalHandler(int sig);

// Only async-signal-safe calls here. SDL's own handler turns the signal into a quit event (it
// reinstalls itself, so ours is put back afterwards).
void onTerminationSignal(int sig) {
    time_t now = monotonicSeconds();
    time_t before = last_signal_time;
    last_signal_time = static_cast<sig_atomic_t>(now);
    void (*sdl_handler)(int) = sdl_handlers[sig].sa_handler;
    bool sdl_handles = sdl_handler != SIG_DFL && sdl_handler != SIG_IGN;
    if (error_box_open || (before != 0 && now - before <= kSecondSignalWindow) || !sdl_handles)
        _exit(128 + sig);
    sdl_handler(sig);
    installSignalHandler(sig);
}

// A broken pipe is reported by the failing write instead of ending the process. This matters
// for the display connection: when the server drops it, Xlib's next write must fail so that
// the lost display is reported. A handler (unlike SIG_IGN) is not inherited by programs that
// scripts start.
void ignoreSignal(int) {}

void installSignalHandler(int sig) {
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

}  // namespace

void hostEndProcessNow(int status) {
    fflush(nullptr);
    _exit(status);
}

void installFatalXErrorHandlers() {
    XSetErrorHandler(endOnXError);
    XSetIOErrorHandler(endOnLostDisplay);
}

void installExitHook() { on_exit(freeAudioThreadAtExit, nullptr); }

void installSignalHandlers() {
    for (int sig : kSignals) {
        sigaction(sig, nullptr, &sdl_handlers[sig]);
        installSignalHandler(sig);
    }
    struct sigaction broken_pipe = {};
    broken_pipe.sa_handler = ignoreSignal;
    sigemptyset(&broken_pipe.sa_mask);
    sigaction(SIGPIPE, &broken_pipe, nullptr);
}

void hostNoteErrorBox(bool open) { error_box_open = open ? 1 : 0; }
