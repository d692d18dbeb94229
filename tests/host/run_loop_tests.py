#!/usr/bin/env python3
"""End-to-end tests of how the playpen program starts, paces and ends: its arguments, the game
directory and module path, the timer module, the audio callback's rate and failures, error
reports with tracebacks, exit statuses, os.exit, signals, a destroyed window and a missing
display. Each test runs the real program under Xvfb (helpers from run_host_tests.py).

Usage: run_loop_tests.py <playpen> <wm_delete helper>
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host_tests import (PLAYPEN, WAIT, WRITE_READY, Failure, Game, check,  # noqa: E402
                            expect_error_box, run_tests, wait_until)
import run_host_tests  # noqa: E402

REPEATS = 30  # a hang in 1 of 20 runs must show up
QUICK = 10    # seconds: bound of one run that must end promptly


def run_quick(display, script, args=(), env=None, files=None):
    """Runs a game that must end on its own; returns the finished Game (already cleaned up)."""
    game = Game(display, script, files, env, args=args)
    try:
        game.wait(timeout=QUICK)
        return game
    finally:
        game.cleanup()


# ---- os.exit, fatal X errors, signals ----

EXIT_AFTER = WRITE_READY + """
function main()
  video.open(64, 64)
  for i = 1, %d do video.clear() video.flip() coroutine.yield() end
  io.write("flushed by exit")
  os.exit(3)
end
"""

EXIT_IN_CALLBACK = """
function audio.callback(len) io.write("from the callback") os.exit(4) end
function main()
  video.open(64, 64)
  while true do video.clear() video.flip() coroutine.yield() end
end
"""


def test_os_exit_ends_promptly(display):
    # Regression: os.exit inside main could hang for ever in SDL_Quit, which waited for the
    # audio thread while that thread waited for the audio lock held by the run loop.
    cases = [(EXIT_AFTER % 200, 3, "flushed by exit"), (EXIT_AFTER % 0, 3, "flushed by exit"),
             (EXIT_AFTER % 1, 3, "flushed by exit"), (EXIT_IN_CALLBACK, 4, "from the callback")]
    for script, status, output in cases:
        for run in range(REPEATS if script is cases[0][0] else REPEATS // 3):
            game = run_quick(display, script)
            check(game.proc.returncode == status, "run %d: status %d, want %d; stderr %r"
                  % (run, game.proc.returncode, status, game.stderr))
            check(game.stdout == output, "run %d: stdout %r" % (run, game.stdout))


DRAW_FOREVER = WRITE_READY + """
function main()
  video.open(120, 90)
  local frames = 0
  while true do
    video.clear() video.flip()
    frames = frames + 1
    if frames == 3 then mark("ready") end
    coroutine.yield()
  end
end
"""


def test_destroyed_window_ends_with_status_1(display):
    # Regression: a window destroyed by another client made Xlib's default handler call exit,
    # which could hang like os.exit; killing the client (a lost connection) must end it too,
    # with the message rather than a broken pipe's signal.
    for run in range(REPEATS + REPEATS // 2):
        game = Game(display, DRAW_FOREVER)
        try:
            wait_until(lambda: game.exists("ready"), "the first frames")
            wid = game.window()
            game.xdotool("windowclose" if run < REPEATS else "windowkill", wid)
            status = game.wait(timeout=QUICK)
            check(status == 1, "run %d: status %d; stderr %r" % (run, status, game.stderr))
            want = "fatal X error" if run < REPEATS else "connection to the display was lost"
            check(want in game.stderr, "run %d: stderr %r" % (run, game.stderr))
        finally:
            game.cleanup()


NO_POLL = WRITE_READY + """
function main()
  video.open(64, 64)
  mark("ready")
  while true do video.clear() video.flip() coroutine.yield() end
end
"""

POLLS = WRITE_READY + """
function main()
  video.open(64, 64)
  mark("ready")
  while true do
    for ev in input.poll do if ev.type == "quit" then mark("quit seen") return end end
    video.clear() video.flip() coroutine.yield()
  end
end
"""


def started(display, script):
    game = Game(display, script)
    wait_until(lambda: game.exists("ready"), "the game to start")
    return game


def test_signals(display):
    for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        name = signal.Signals(sig).name
        # The first signal is a quit event, which a polling game sees.
        game = started(display, POLLS)
        try:
            game.proc.send_signal(sig)
            check(game.wait(timeout=QUICK) == 0 and game.exists("quit seen"), name + " as a quit event")
        finally:
            game.cleanup()
        # A game that never polls ignores the first one; a second one within seconds ends it.
        game = started(display, NO_POLL)
        try:
            game.proc.send_signal(sig)
            time.sleep(0.5)
            check(game.proc.poll() is None, "the first %s alone ends nothing" % name)
            game.proc.send_signal(sig)
            check(game.wait(timeout=QUICK) == status, "second %s: status %s" % (name, game.proc.returncode))
        finally:
            game.cleanup()
        # While the error window is open, one signal ends the process.
        game = Game(display, "function main() error('boom') end\n")
        try:
            game.window(name="Error")
            game.proc.send_signal(sig)
            check(game.wait(timeout=QUICK) == status, "%s with the error window open: status %s"
                  % (name, game.proc.returncode))
        finally:
            game.cleanup()


# ---- start-up: arguments, display, module path, title ----

def test_arguments(display):
    def run(*args, cwd=None):
        return subprocess.run([PLAYPEN] + list(args), capture_output=True, text=True, timeout=QUICK, cwd=cwd)

    r = run("--help")
    check(r.returncode == 0 and r.stdout.startswith("usage: playpen [GAME_DIR]"), "--help: %r" % (r,))
    r = run("--version")
    check(r.returncode == 0 and r.stdout.startswith("playpen") and "Lua 5.1" in r.stdout, "--version: %r" % (r,))
    for args, text in ((("-x",), "unknown option '-x'"), (("/no/such/dir",), "/no/such/dir"),
                       (("a", "b"), "more than one game directory")):
        r = run(*args)
        lines = r.stderr.splitlines()
        check(r.returncode == 2 and len(lines) == 1 and text in lines[0], "%s: %r" % (args, r))
    # A missing startup script is named by the absolute path that was tried.
    log, stderr = expect_error_box(display, None, "cannot open base/lua/init.lua", 1)
    check("(tried /" in log and log.rstrip().endswith("/base/lua/init.lua)"), "absolute path: %r" % log)


TITLED = WRITE_READY + """
function main()
  video.open(64, 64)
  mark("ready")
  while not io.open("retitle") do video.clear() video.flip() coroutine.yield() end
  video.title("second title")
  mark("retitled")
  while true do
    for ev in input.poll do if ev.type == "quit" then return end end
    video.clear() video.flip() coroutine.yield()
  end
end
"""


def test_game_directory_and_title(display):
    # playpen GAME_DIR runs the game from that directory; the window is named after it.
    game = Game(display, None, {"my game/base/lua/init.lua": TITLED.encode()}, args=["my game"])
    try:
        wait_until(lambda: game.exists("my game/ready"), "the game in its directory")
        wid = game.window()
        check(game.xdotool("getwindowname", wid) == ["my", "game"], "title %r" % game.xdotool("getwindowname", wid))
        open(game.path("my game/retitle"), "w").close()
        wait_until(lambda: game.exists("my game/retitled"), "video.title")
        wait_until(lambda: game.xdotool("getwindowname", wid) == ["second", "title"], "the new title")
        subprocess.run([run_host_tests.WM_DELETE, wid], env=game.env, check=True, timeout=WAIT)
        check(game.wait() == 0, "exit status")
    finally:
        game.cleanup()
    game = Game(display, TITLED)
    try:
        wait_until(lambda: game.exists("ready"), "the game")
        check(game.xdotool("getwindowname", game.window()) == ["playpen"], "default title")
    finally:
        game.cleanup()


def test_no_display_message(display):
    # Without a display and without a chosen driver the program says so and stops at once.
    game = Game(display, "function main() while true do coroutine.yield() end end\n", with_display=False,
                env={"SDL_VIDEODRIVER": None, "WAYLAND_DISPLAY": None})
    try:
        status = game.wait(timeout=QUICK)
        lines = game.stderr.splitlines()
        check(status == 1 and len(lines) == 1 and "no display could be opened" in lines[0]
              and "SDL_VIDEODRIVER" in lines[0], "status %d, stderr %r" % (status, game.stderr))
        check(not game.exists("error.log"), "nothing logged")
    finally:
        game.cleanup()


REQUIRES = WRITE_READY + """
function main()
  local ok, config = pcall(require, "config")
  local ok2, levels = pcall(require, "levels")
  mark("required.txt", tostring(ok and config.name) .. " " .. tostring(ok2 and levels.count) .. "\\n" .. package.path)
end
"""


def test_game_modules(display):
    # Without LUA_PATH a game finds the modules beside its init.lua; LUA_PATH replaces that.
    files = {"base/lua/config.lua": b"return {name = 'cfg'}\n",
             "base/lua/levels/init.lua": b"return {count = 3}\n"}
    for lua_path, found, path_start in ((None, "cfg 3", "./?.lua;base/lua/?.lua;base/lua/?/init.lua;"),
                                        ("./?.lua", "false false", "./?.lua")):
        game = Game(display, REQUIRES, files, env={"LUA_PATH": lua_path})
        try:
            check(game.wait() == 0, "status; stderr %r" % game.stderr)
            got, path = game.read("required.txt").split("\n", 1)
            check(got == found and path.startswith(path_start), "LUA_PATH %r: %r, path %r" % (lua_path, got, path))
            check(lua_path is None or path == lua_path, "LUA_PATH kept as given: %r" % path)
        finally:
            game.cleanup()


# ---- timer ----

TIMER = WRITE_READY + """
local calls = 0
function audio.callback(len) calls = calls + 1 return "" end
function main()
  local out = {}
  local t0 = timer.time()
  out[#out + 1] = "delta0 " .. timer.delta()
  coroutine.yield()
  out[#out + 1] = "delta1 " .. timer.delta()
  timer.sleep(0.25)
  coroutine.yield()
  out[#out + 1] = string.format("delta2 %.3f", timer.delta())
  local c0 = calls
  timer.sleep(1)  -- one turn: only possible if the sleep releases the audio lock
  out[#out + 1] = "calls " .. (calls - c0)
  out[#out + 1] = string.format("elapsed %.3f", timer.time() - t0)
  timer.sleep(-1) timer.sleep(0 / 0)
  local start = timer.time()
  while timer.time() - start < 1.5 do timer.sleep(0.01) coroutine.yield() end
  out[#out + 1] = string.format("fps %.1f", timer.fps())
  mark("timer.txt", table.concat(out, "\\n"))
end
"""


def test_timer(display):
    game = Game(display, TIMER)
    try:
        wall = time.monotonic()
        check(game.wait() == 0, "status; stderr %r" % getattr(game, "stderr", ""))
        wall = time.monotonic() - wall
        got = dict(line.split(" ", 1) for line in game.read("timer.txt").splitlines())
        check(got["delta0"] == "0" and got["delta1"] == "0", "delta before the second yield: %r" % got)
        check(0.25 <= float(got["delta2"]) < 0.5, "delta around a 0.25 s sleep: %r" % got)
        check(int(got["calls"]) >= 7, "callbacks during a 1 s sleep: %r" % got)
        check(1.25 <= float(got["elapsed"]) < wall, "timer.time against the wall clock: %r, %.2f" % (got, wall))
        check(40 <= float(got["fps"]) <= 101, "fps of a game sleeping 10 ms per frame: %r" % got)
    finally:
        game.cleanup()


# ---- the audio callback ----

RATE = WRITE_READY + """
local calls = 0
function audio.callback(len) calls = calls + 1 return "" end
local function spin(n) local x = 0 for i = 1, n do x = x + i end end
-- Loop frames of a given length whatever the build's speed (a sanitizer build runs the same
-- loop about three times slower): the iterations per millisecond are measured first.
local function iterationsFor(ms)
  local best = math.huge
  for _ = 1, 3 do
    local t = timer.time()
    spin(100000)
    best = math.min(best, timer.time() - t)
  end
  return math.max(1, math.floor(100000 * ms / 1000 / best))
end
local n1, n2 = iterationsFor(1), iterationsFor(2)
local work = {
  none = function() end,
  loop1ms = function() spin(n1) end,
  loop2ms = function() spin(n2) end,
  busy20ms = function() local t = timer.time() + 0.02 while timer.time() < t do end end,
}
function main()
  local out = {}
  for _, name in ipairs({"none", "loop1ms", "loop2ms", "busy20ms"}) do
    local c0, start = calls, timer.time()
    while timer.time() - start < 3 do work[name]() coroutine.yield() end
    out[#out + 1] = string.format("%s %.2f", name, (calls - c0) / (timer.time() - start))
  end
  mark("rate.txt", table.concat(out, "\\n"))
end
"""

EXPECTED_RATE = 11025 / 1024  # callbacks per second
# Minimum share of the expected rate. SDL's audio thread takes the lock four times per callback
# of ours (it moves samples on in smaller pieces); a game that holds the lock for 20 ms frames
# delays each of those, which no hand-over can avoid (about 7 of 10.8 per second at best; a
# loaded machine or a sanitizer build sees near 5, the starved loop saw at most 1). Frames of
# 1 and 2 ms give 8 to 9.7 per second on an idle machine (a count over 3 s, so in steps of a
# third), and 7.7 under load: their bound leaves room for that, far above the starved loop.
MIN_SHARE = {"none": 0.8, "loop1ms": 0.65, "loop2ms": 0.65, "busy20ms": 0.4}


def measure_callback_rates(display):
    game = Game(display, RATE)
    try:
        check(game.wait(timeout=60) == 0, "status")
        return dict(line.split() for line in game.read("rate.txt").splitlines())
    finally:
        game.cleanup()


def test_callback_rate(display):
    # Regression: the run loop took the audio lock again at once after each resume, so the
    # callback was starved (a few calls per second, none at all with 20 ms frames). Other work on
    # the machine can delay the audio thread past the hand-over's wait for a few seconds, so a
    # case measured too low is measured again, up to three runs in all; the starved loop was too
    # low in every run.
    low = set(MIN_SHARE)
    for attempt in range(3):
        for name, rate in measure_callback_rates(display).items():
            print("     %s: %s callbacks/s (expected %.2f)" % (name, rate, EXPECTED_RATE))
            check(float(rate) <= 1.1 * EXPECTED_RATE, "%s: %s callbacks per second" % (name, rate))
            if float(rate) >= MIN_SHARE[name] * EXPECTED_RATE:
                low.discard(name)
        if not low:
            return
    check(False, "too few callbacks per second in every run: %s" % ", ".join(sorted(low)))


CALLBACK_RESULT = WRITE_READY + """
local calls = 0
function audio.callback(len) calls = calls + 1 return %s end
function main()
  local start = timer.time()
  while calls < 3 and timer.time() - start < 10 do coroutine.yield() end
  if calls < 3 then error("the callback was not called") end
end
"""

CALLABLE_TABLE = """
local calls = 0
audio.callback = setmetatable({}, {__call = function(self, len) calls = calls + 1 return "" end})
function main()
  local start = timer.time()
  while calls < 3 and timer.time() - start < 10 do coroutine.yield() end
  if calls < 3 then error("callable table not called") end
end
"""

CALLBACK_FAILS = """
function audio.callback(len) %s end
function main() while true do coroutine.yield() end end
"""


def test_callback_failures(display):
    # Results that are not strings copy nothing; the game goes on.
    for result in ("{}", "true", "print", "nil, 'second'", "coroutine.create(function() end)"):
        game = run_quick(display, CALLBACK_RESULT % result)
        check(game.proc.returncode == 0, "%s: status %d, stderr %r" % (result, game.proc.returncode, game.stderr))
    # Failures end the program with status 1 and a report that says what went wrong.
    cases = [
        ("error('in the callback')", "base/lua/init.lua:2: in the callback"),
        ("coroutine.yield()", "attempt to yield across metamethod/C-call boundary"),
        ("audio.callback = nil", "audio.callback is not a function (a nil value)"),
        ("audio.callback = 42", "audio.callback is not a function (a number value)"),
        ("return string.rep('x', len + 1)", "x" * 2049),
    ]
    for body, text in cases:
        log, _ = expect_error_box(display, CALLBACK_FAILS % body, text, 1)
        check(log == text + "\n" or body.startswith("audio.callback"), "%s: %r" % (body, log))
    # A callable table is a callback too.
    game = run_quick(display, CALLABLE_TABLE)
    check(game.proc.returncode == 0, "callable table: stderr %r" % game.stderr)


def test_no_audio_device(display):
    game = run_quick(display, "function main() for i = 1, 3 do coroutine.yield() end end\n",
                     env={"SDL_AUDIODRIVER": "no-such-driver"})
    lines = [l for l in game.stderr.splitlines() if "audio" in l]
    check(game.proc.returncode == 0, "the game runs without sound: %r" % game.stderr)
    check(len(lines) == 1 and lines[0].startswith("playpen: no audio device could be opened"), "stderr %r" % game.stderr)


# ---- error reports ----

FAILS_DEEP = """
function audio.callback(len) return "" end
local function inner() local t = nil return t.field end
local function outer() return inner() + 1 end
function main()
  coroutine.yield()
  outer()
end
"""


def test_main_failure_report(display):
    # A failed main exits with status 1; the report carries main's traceback on stderr (and in
    # the box), while error.log keeps the message line alone.
    message = "base/lua/init.lua:3: attempt to index local 't' (a nil value)"
    log, stderr = expect_error_box(display, FAILS_DEEP, message, 1)
    check(log == message + "\n", "error.log: %r" % log)
    check(stderr.startswith(message + "\nstack traceback:\n"), "stderr: %r" % stderr)
    check("in function 'inner'" in stderr and "in function 'outer'" in stderr
          and "base/lua/init.lua:7:" in stderr, "traceback: %r" % stderr)


def main():
    tests = [test_os_exit_ends_promptly, test_destroyed_window_ends_with_status_1, test_signals,
             test_arguments, test_game_directory_and_title, test_no_display_message, test_game_modules,
             test_timer, test_callback_rate, test_callback_failures, test_no_audio_device,
             test_main_failure_report]
    only = os.environ.get("PLAYPEN_HOST_TEST")
    if only:
        tests = [t for t in tests if only in t.__name__]
    return run_tests(tests)

if __name__ == "__main__":
    sys.exit(main())
