// tests/api/openlibs_failure_test.cpp: regression for a refused allocation while the io library
// opens, which left an orphaned standard handle whose finalizer closed the process's standard
// input or output at lua_close. Every request of luaL_openlibs is refused in turn; afterwards
// the descriptors 0-2 must still be open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "engine_fixture.h"

namespace engine_test {
namespace {

int openLibs(lua_State *L) {
    luaL_openlibs(L);
    return 0;
}

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Writes a one-line report to the pipe with write(2): the C streams may already be gone.
[[noreturn]] void reportAndExit(int pipe_fd, const char *what, long n, int fd) {
    char line[128];
    int len = std::snprintf(line, sizeof line, "%s at request %ld (fd %d)", what, n, fd);
    ssize_t written = write(pipe_fd, line, static_cast<size_t>(len));
    (void)written;
    _exit(1);
}

// Runs in a child process, because the fault closes the very streams the test reports on.
[[noreturn]] void refuseEveryRequest(int pipe_fd) {
    bool open_before[3];
    for (int fd = 0; fd < 3; fd++) open_before[fd] = descriptorOpen(fd);
    CountingAllocator alloc;
    for (long n = 1; n < 100000; n++) {
        lua_State *L = lua_newstate(CountingAllocator::allocate, &alloc);
        if (L == nullptr) reportAndExit(pipe_fd, "no state", n, -1);
        long refused_before = alloc.refused;
        alloc.refuseNth(n);
        int status = lua_cpcall(L, openLibs, nullptr);
        bool refused = alloc.refused > refused_before;
        alloc.allowAll();
        if (status != 0 && status != LUA_ERRMEM) reportAndExit(pipe_fd, "unexpected status", n, -1);
        lua_close(L);
        for (int fd = 0; fd < 3; fd++) {
            if (open_before[fd] && !descriptorOpen(fd)) reportAndExit(pipe_fd, "descriptor closed", n, fd);
        }
        if (!refused) _exit(n > 100 ? 0 : 2);  // opening the libraries took only n - 1 requests
    }
    reportAndExit(pipe_fd, "no end", 100000, -1);
}

TEST(OpenLibsFailureTest, StandardStreamsSurviveEveryRefusedRequest) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(fds[0]);
        refuseEveryRequest(fds[1]);
    }
    close(fds[1]);
    char report[256] = {};
    ssize_t got = read(fds[0], report, sizeof report - 1);
    (void)got;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << report;
}

}  // namespace
}  // namespace engine_test
