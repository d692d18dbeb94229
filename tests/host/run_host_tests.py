#!/usr/bin/env python3
"""End-to-end tests of the playpen program: each test starts the real program in a temporary
working directory with its own base/lua/init.lua, in a real window under Xvfb, and checks what
it draws (screenshots), what it reads (keys sent with xdotool), its sound callback (SDL's dummy
audio driver), its error reports (the "Error" box, error.log) and its exit status.

Usage: run_host_tests.py <playpen> <wm_delete helper>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

PLAYPEN = os.path.abspath(sys.argv[1])
WM_DELETE = os.path.abspath(sys.argv[2])
CONVERT = "/usr/bin/convert"
WAIT = 30  # seconds: the bound of every wait


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def wait_until(predicate, what, timeout=WAIT):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


class VirtualDisplay:
    """An Xvfb server of our own, stopped by its PID."""

    def __enter__(self):
        for number in range(91, 120):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.name = ":%d" % number
            self.proc = subprocess.Popen(
                ["Xvfb", self.name, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_until(self.answers, "Xvfb on " + self.name, timeout=15)
                return self
            except Failure:
                self.proc.kill()
                self.proc.wait()
        raise Failure("could not start Xvfb")

    def answers(self):
        if self.proc.poll() is not None:
            return False
        r = subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        return r.returncode == 0

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Game:
    """One run of playpen in a fresh working directory."""

    def __init__(self, display, script, files=None, env=None, with_display=True, args=()):
        self.dir = tempfile.mkdtemp(prefix="playpen-host-test-")
        if script is not None:
            os.makedirs(os.path.join(self.dir, "base", "lua"))
            with open(os.path.join(self.dir, "base", "lua", "init.lua"), "w") as f:
                f.write(script)
        for name, data in (files or {}).items():
            os.makedirs(os.path.dirname(os.path.join(self.dir, name)), exist_ok=True)
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        self.env = dict(os.environ)
        self.env["SDL_AUDIODRIVER"] = "dummy"
        if with_display:
            self.env["DISPLAY"] = display.name
        else:
            self.env.pop("DISPLAY", None)
        self.env.update(env or {})
        for name in [k for k, v in self.env.items() if v is None]:  # None unsets a variable
            del self.env[name]
        self.proc = subprocess.Popen([PLAYPEN] + list(args), cwd=self.dir, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read().decode("latin-1")

    def exists(self, name):
        return os.path.exists(self.path(name))

    def xdotool(self, *args):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=WAIT)
        return r.stdout.decode().split()

    def window(self, name=None):
        """The id of the program's window (or of the window with that exact name)."""
        def found():
            if name:
                ids = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % name)
            else:
                ids = self.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid))
            self.found = ids
            return bool(ids)
        wait_until(found, "window " + (name or "of the game"))
        return self.found[0]

    def wait(self, timeout=WAIT):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise Failure("playpen did not exit")
        self.stdout, self.stderr = out.decode("latin-1"), err.decode("latin-1")
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            out, err = self.proc.communicate()
            self.stdout, self.stderr = out.decode("latin-1"), err.decode("latin-1")

    def cleanup(self):
        self.stop()
        global last_report
        last_report = ""
        if self.exists("error.log"):
            last_report += "error.log: %r\n" % self.read("error.log")
        if self.proc.stderr and getattr(self, "stderr", None):
            last_report += "stderr: %r\n" % self.stderr
        shutil.rmtree(self.dir, ignore_errors=True)


last_report = ""


def screenshot(game, wid):
    """The window's pixels as (width, height, rgb bytes)."""
    xwd = subprocess.run(["xwd", "-silent", "-id", wid], env=game.env, stdout=subprocess.PIPE,
                         check=True, timeout=WAIT).stdout
    ppm = subprocess.run([CONVERT, "xwd:-", "ppm:-"], input=xwd, stdout=subprocess.PIPE,
                         check=True, timeout=WAIT).stdout
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maximum; comments start with '#'
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos) + 1
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    check(fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format")
    return int(fields[1]), int(fields[2]), ppm[pos + 1:]


def pixel(shot, x, y):
    width, _, data = shot
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


def near(rgb, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


def bmp8(rows, palette):
    """An 8-bit palettized BMP file: rows of palette indices, top row first."""
    h, w = len(rows), len(rows[0])
    stride = (w + 3) // 4 * 4
    data = b"".join(bytes(row) + b"\0" * (stride - w) for row in reversed(rows))
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(data), 2835, 2835, len(palette), len(palette))
    return header + info + pal + data


WRITE_READY = """
function audio.callback(len) return "" end
local function mark(name, text)
  local f = assert(io.open(name, "w"))
  f:write(text or "ok")
  f:close()
end
"""

# ---- Tests ----

DRAWING = WRITE_READY + """
function main()
  video.open(320, 240)
  video.clear_color(0x204060)
  local tex = assert(texture.load("sprite.bmp"))
  local frames = 0
  while true do
    video.clear()
    video.blit(tex, nil, {40, 40, 80, 40})
    video.blit(tex, nil, {240, 40, -80, 40})
    video.flip()
    frames = frames + 1
    if frames == 3 then mark("ready") end
    for ev in input.poll do
      if ev.type == "quit" then return end
    end
    coroutine.yield()
  end
end
"""

RED, GREEN, BLUE, CLEAR = (255, 0, 0), (0, 255, 0), (0, 0, 255), (0x20, 0x40, 0x60)


def test_drawing(display):
    # A 4x2 image: top row red red green green, bottom row key key blue blue.
    sprite = bmp8([[1, 1, 2, 2], [0, 0, 3, 3]], [(0, 0, 0), RED, GREEN, BLUE])
    game = Game(display, DRAWING, {"sprite.bmp": sprite})
    try:
        wait_until(lambda: game.exists("ready"), "the first frames")
        wid = game.window()
        shot = screenshot(game, wid)
        check(shot[0] == 320 and shot[1] == 240, "window is %dx%d" % shot[:2])
        # Each texel is drawn as 20x20 pixels.
        cases = [
            ((10, 10), CLEAR, "clear colour"),
            ((50, 50), RED, "red texel"),
            ((110, 50), GREEN, "green texel"),
            ((50, 70), CLEAR, "transparent key shows the clear colour"),
            ((110, 70), BLUE, "blue texel"),
            ((230, 50), RED, "mirrored: red on the right"),
            ((170, 50), GREEN, "mirrored: green on the left"),
            ((170, 70), BLUE, "mirrored: blue on the left"),
            ((230, 70), CLEAR, "mirrored: key on the right"),
            ((200, 150), CLEAR, "below the blits"),
        ]
        for (x, y), expected, what in cases:
            got = pixel(shot, x, y)
            check(near(got, expected), "%s at (%d,%d): got %s, want %s" % (what, x, y, got, expected))
        subprocess.run([WM_DELETE, wid], env=game.env, check=True, timeout=WAIT)
        check(game.wait() == 0, "exit status after quit")
    finally:
        game.cleanup()


INPUT = WRITE_READY + """
local log = {}
local function record(line) log[#log + 1] = line end
function main()
  video.open(200, 100)
  record("push " .. tostring(input.push("quit")))
  record("push-other " .. tostring(input.push("QUIT")))
  local quits, frames = 0, 0
  while true do
    for ev in input.poll do
      if ev.type == "quit" then
        quits = quits + 1
        record("quit")
      elseif ev.type == nil then
        record("untyped " .. tostring(ev.key))
      elseif ev.type == "keydown" or ev.type == "keyup" then
        record(ev.type .. " " .. tostring(ev.key.sym) .. " " .. ev.key.mod)
      end
    end
    if quits == 2 then break end
    video.clear()
    video.flip()
    frames = frames + 1
    if frames == 3 then mark("ready") end
    coroutine.yield()
  end
  mark("events.txt", table.concat(log, "\\n") .. "\\n")
end
"""


def test_input(display):
    game = Game(display, INPUT)
    try:
        wait_until(lambda: game.exists("ready"), "the first frames")
        wid = game.window()
        game.xdotool("windowfocus", "--sync", wid)
        for key in ("a", "shift+a", "space"):
            game.xdotool("key", "--window", wid, key)
            time.sleep(0.2)
        subprocess.run([WM_DELETE, wid], env=game.env, check=True, timeout=WAIT)
        check(game.wait() == 0, "exit status")
        lines = game.read("events.txt").splitlines()
        check(lines[:4] == ["push true", "push-other true", "quit", "untyped nil"],
              "pushed events: %r" % lines[:4])
        keys = lines[4:-1]
        check(lines[-1] == "quit", "closing the window gives a quit event: %r" % lines[-1:])
        check(keys[:2] == ["keydown a 0", "keyup a 0"], "plain a: %r" % keys)
        shifted = [k for k in keys[2:] if k.split()[1] == "a"]
        check(len(shifted) == 2 and shifted[0].startswith("keydown a ")
              and int(shifted[0].split()[2]) & 3 != 0, "shift+a: %r" % keys)
        check("keydown space 0" in keys and "keyup space 0" in keys, "space: %r" % keys)
        check(any(k.startswith("keydown lshift") or k.startswith("keydown rshift") for k in keys),
              "shift key itself: %r" % keys)
    finally:
        game.cleanup()


AUDIO = WRITE_READY + """
local turns, calls = 0, {}
function audio.callback(len)
  calls[#calls + 1] = turns .. ":" .. len
  return string.rep("\\0", len)
end
function main()
  local start = os.time()
  while #calls < 3 and os.time() - start < 20 do
    turns = turns + 1
    coroutine.yield()
  end
  mark("calls.txt", table.concat(calls, "\\n"))
end
"""


def test_audio(display):
    game = Game(display, AUDIO)
    try:
        check(game.wait() == 0, "exit status")
        calls = game.read("calls.txt").split()
        check(len(calls) >= 3, "audio.callback was called %d times" % len(calls))
        for call in calls:
            turn, length = call.split(":")
            check(length == "2048", "callback length %s" % length)
            check(int(turn) >= 1, "callback before the first yield (turn %s)" % turn)
    finally:
        game.cleanup()


def expect_error_box(display, script, log_text, status, files=None, env=None):
    """Runs a game that reports an error; returns error.log and the standard error output."""
    game = Game(display, script, files, env)
    try:
        game.window(name="Error")
        time.sleep(0.3)
        check(not game.exists("error.log") or "previous" in game.read("error.log"),
              "error.log is written only after the box is dismissed")
        game.xdotool("key", "Return")  # the box must have taken the keyboard focus itself
        got = game.wait()
        check(got == status, "exit status %d, want %d" % (got, status))
        log = game.read("error.log")
        check(log_text in log and log.endswith("\n"), "error.log: %r" % log)
        return log, game.stderr
    finally:
        game.cleanup()


def test_errors(display):
    expect_error_box(display, None, "cannot open base/lua/init.lua", 1)
    expect_error_box(display, "x = = 1\n", "base/lua/init.lua:1:", 1)
    expect_error_box(display, "local t = nil\nprint(t.x)\n", "base/lua/init.lua:2: attempt to index local 't' (a nil value)", 1)
    # The game defines its (silent) callback: without one, a callback that sound starts after the
    # first turn may report its own error before main's.
    third = ("function main()\n  for i = 1, 3 do\n    if i == 3 then error('third turn') end\n    coroutine.yield()\n"
             "  end\nend\nfunction audio.callback() return '' end\n")
    log, _ = expect_error_box(display, third, "base/lua/init.lua:3: third turn", 1,
                           {"error.log": b"previous\n"})
    check(log == "previous\nbase/lua/init.lua:3: third turn\n", "appended log: %r" % log)
    expect_error_box(display, "-- no main\n", "main is not a function (a nil value)", 1)


def test_main_returns(display):
    game = Game(display, "function main() end\n")
    try:
        check(game.wait() == 0, "exit status")
        check(not game.exists("error.log"), "no error report")
    finally:
        game.cleanup()


def test_no_display(display):
    # With a video driver chosen explicitly the program runs without a display; the report
    # then appears on standard error only.
    game = Game(display, None, with_display=False, env={"SDL_VIDEODRIVER": "offscreen"})
    try:
        check(game.wait() == 1, "exit status without a display")
        check("cannot open base/lua/init.lua" in game.stderr, "stderr: %r" % game.stderr)
        check("cannot open base/lua/init.lua" in game.read("error.log"), "error.log")
    finally:
        game.cleanup()


def run_tests(tests):
    """Runs each test function with one shared display, printing a line for each and, for a
    failure, what the last game reported; ends with "N passed, M failed". Returns the exit
    status of the run. The host test scripts share this."""
    failed = 0
    with VirtualDisplay() as display:
        for test in tests:
            start = time.time()
            try:
                test(display)
                print("ok   %s (%.1fs)" % (test.__name__, time.time() - start))
            except (Failure, subprocess.SubprocessError, OSError, KeyError, ValueError) as e:
                failed += 1
                print("FAIL %s: %s" % (test.__name__, e))
                if last_report:
                    print("     " + last_report.strip().replace("\n", "\n     "))
            sys.stdout.flush()
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    return 1 if failed else 0


def main():
    return run_tests([test_drawing, test_input, test_audio, test_errors, test_main_returns, test_no_display])


if __name__ == "__main__":
    sys.exit(main())
