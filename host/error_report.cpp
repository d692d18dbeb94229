// host/error_report.cpp: the error reporter: the text of an error value, standard error, the
// "Error" box (host/message_box.cpp) and the error.log line. It is the interpreter's panic
// function and also makes the final report of a failed `main`.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/host.h"

namespace {

std::thread::id main_thread_id;

}  // namespace

void hostMarkMainThread() { main_thread_id = std::this_thread::get_id(); }
bool hostOnMainThread() { return std::this_thread::get_id() == main_thread_id; }

std::string reportText(lua_State *L, int idx) {
    size_t len;
    const char *s = lua_tolstring(L, idx, &len);
    if (s != nullptr) return std::string(s, len);
    // Error values without a string form are reported by their type name.
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

void appendErrorLog(const std::string &text) {
    FILE *log = fopen("error.log", "a");
    if (log == nullptr) return;  // nowhere to write: the box has shown the text already
    fwrite(text.data(), 1, text.size(), log);
    fputc('\n', log);
    fclose(log);
}

void reportToUser(const std::string &shown, const std::string &logged) {
    fwrite(shown.data(), 1, shown.size(), stderr);
    fputc('\n', stderr);
    fflush(stderr);
    SDL_PauseAudio(1);  // no sound while the box waits for the user
    showErrorBox(shown);
    appendErrorLog(logged);
}

int report_error(lua_State *L) {
    std::string text = reportText(L, -1);
    reportToUser(text, text);
    // An error raised by the audio callback: ending through exit() would make SDL_Quit wait
    // for this very thread to finish. End the process from here instead.
    if (!hostOnMainThread()) hostEndProcessNow(1);
    return 0;
}
