#!/usr/bin/env python3
"""End-to-end runs of the examples new users read first. Every complete game in docs/*.md (a
fenced lua block whose first line names its file, e.g. "-- base/lua/init.lua") runs for a while
in a real window under Xvfb and quits cleanly; every other lua block there runs in playpen-run
and prints what its "--> " comments say; the demo in examples/demo goes from its title screen
through a game and a crash to a second game, sounding a tone on eating and on crashing. Uses the
window, screenshot, process and test-loop helpers of run_host_tests.py.

Usage: run_example_games.py <playpen> <wm_delete helper>
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_host_tests  # noqa: E402
from run_host_tests import Game, check, near, pixel, run_tests, screenshot, wait_until  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WM_DELETE = run_host_tests.WM_DELETE
PLAYPEN_RUN = os.path.join(os.path.dirname(run_host_tests.PLAYPEN), "playpen-run")

LUA_BLOCK = re.compile(r"^```lua\n(.*?)^```$", re.S | re.M)
# A game's first line: "-- base/lua/init.lua", or "-- examples/NAME/base/lua/init.lua" when that
# directory ships the game with its files.
GAME_HEAD = re.compile(r"-- ((?:examples/[\w-]+/)?)base/lua/init\.lua\n")
# "--> 1  3  5" or "--> 8  (a remark)": the words the line prints.
EXPECTED = re.compile(r"--> (.*?)(?:\s+\(.*\))?$", re.M)


def directory_files(top):
    """All files below top, keyed by their path relative to it."""
    files = {}
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, top)] = f.read()
    return files


def docs_blocks():
    """(where, code) for every lua block in the docs."""
    blocks = []
    docs = os.path.join(REPO, "docs")
    for doc in sorted(n for n in os.listdir(docs) if n.endswith(".md")):
        with open(os.path.join(docs, doc)) as f:
            text = f.read()
        for match in LUA_BLOCK.finditer(text):
            blocks.append(("%s line %d" % (doc, text.count("\n", 0, match.start()) + 1), match.group(1)))
    return blocks


def docs_games():
    """(where, script, files) for every game in the docs."""
    games = []
    for where, script in docs_blocks():
        head = GAME_HEAD.match(script)
        if head:
            home = head.group(1)
            files = {}
            if home:
                files = directory_files(os.path.join(REPO, home))
                shipped = files.pop(os.path.join("base", "lua", "init.lua"), b"").decode()
                check(shipped == script, "%s: %sbase/lua/init.lua differs from the docs" % (where, home))
            games.append((where, script, files))
    return games


def test_docs_snippets(display):
    snippets = [(where, code) for where, code in docs_blocks() if not GAME_HEAD.match(code)]
    check(snippets, "no lua snippet found in docs/*.md")
    for where, code in snippets:
        r = subprocess.run([PLAYPEN_RUN, "-"], input=code.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30)
        check(r.returncode == 0, "%s: status %d: %s" % (where, r.returncode, r.stderr.decode()))
        expected = " ".join(EXPECTED.findall(code)).split()
        if expected:
            printed = r.stdout.decode().split()
            check(printed == expected, "%s: printed %r, the comments say %r" % (where, printed, expected))


def error_log(game):
    return game.read("error.log") if game.exists("error.log") else None


def drew_something(shot):
    _, _, data = shot
    return any(data)


def test_docs_games(display):
    games = docs_games()
    check(games, "no game found in docs/*.md")
    for where, script, files in games:
        game = Game(display, script, files)
        try:
            wid = game.window()
            wait_until(lambda: drew_something(screenshot(game, wid)), where + ": a drawn frame")
            time.sleep(1)  # frames keep coming; a failure would end the game or open "Error"
            check(game.proc.poll() is None, "%s: ended by itself" % where)
            check(not game.xdotool("search", "--onlyvisible", "--name", "^Error$"),
                  "%s: the Error window opened" % where)
            subprocess.run([WM_DELETE, wid], env=game.env, check=True, timeout=30)
            status = game.wait()
            check(error_log(game) is None, "%s: error.log: %r" % (where, error_log(game)))
            check(status == 0, "%s: exit status %d after closing the window" % (where, status))
        finally:
            game.cleanup()


# ---- The demo ----

TOP = 48  # the score bar above the grid
YELLOW, DARK_GREEN, LIGHT_GREEN = (0xF0, 0xD0, 0x40), (0x1E, 0x8C, 0x3C), (0x7C, 0xDC, 0x50)
TITLE_ROWS = (TOP + 100, TOP + 180)   # "SNAKE"
AGAIN_ROWS = (TOP + 132, TOP + 156)   # "PRESS SPACE TO PLAY AGAIN"
BOARD_ROWS = (TOP, TOP + 15 * 32)


def count(shot, rows, colours, step=2):
    """Pixels within rows (every step-th row and column) near one of the colours."""
    width, _, data = shot
    n = 0
    for y in range(rows[0], rows[1], step):
        for x in range(0, width, step):
            i = (y * width + x) * 3
            rgb = data[i:i + 3]
            n += any(near(rgb, c, 16) for c in colours)
    return n


def snake_pixels(shot):
    return count(shot, BOARD_ROWS, (DARK_GREEN, LIGHT_GREEN), step=4)


def wait_for_screen(game, wid, what, predicate, timeout=10):
    shots = []

    def seen():
        shots.append(screenshot(game, wid))
        return predicate(shots[-1])
    wait_until(seen, what, timeout)
    return shots[-1]


def title_screen(shot):
    return count(shot, TITLE_ROWS, (YELLOW,)) > 300 and snake_pixels(shot) == 0


def in_progress(shot):
    return (snake_pixels(shot) > 20 and count(shot, TITLE_ROWS, (YELLOW,)) == 0
            and count(shot, AGAIN_ROWS, (YELLOW,)) == 0)


def head_cell(shot):
    """The grid cell (column, row from 1) whose head sprite shows its light green near its top-left
    corner, or None."""
    for y in range(2, 15):
        for x in range(2, 20):
            if near(pixel(shot, (x - 1) * 32 + 5, (y - 1) * 32 + TOP + 5), LIGHT_GREEN, 30):
                return x, y
    return None


def check_moves_by_the_clock(game, wid):
    """A new game steps one cell per 0.15 s of wall time, whatever the frame rate."""
    first, t0 = head_cell(screenshot(game, wid)), time.monotonic()
    time.sleep(0.6)
    second, t1 = head_cell(screenshot(game, wid)), time.monotonic()
    check(first and second and first[1] == second[1], "the snake moves right: %r %r" % (first, second))
    cells = (t1 - t0) / 0.15
    check(abs((second[0] - first[0]) - cells) <= 1.5,
          "moved %d cells in %.2f s, want about %.1f" % (second[0] - first[0], t1 - t0, cells))


def crashed(shot):
    return snake_pixels(shot) > 20 and count(shot, AGAIN_ROWS, (YELLOW,)) > 300


def test_demo(display):
    files = directory_files(os.path.join(REPO, "examples", "demo"))
    game = Game(display, None, files)
    try:
        wid = game.window(name="Snake")
        game.xdotool("windowfocus", "--sync", wid)
        wait_for_screen(game, wid, "the title screen", title_screen)
        time.sleep(0.5)
        check(title_screen(screenshot(game, wid)), "the title screen waits for space")
        # The snake runs into the right wall about 2 s after the start: first in progress,
        # then the crash with its message, then space gives a new game.
        game.xdotool("key", "--window", wid, "space")
        wait_for_screen(game, wid, "a game in progress", in_progress, timeout=5)
        check_moves_by_the_clock(game, wid)
        wait_for_screen(game, wid, "'press space to play again' after the crash", crashed)
        game.xdotool("key", "--window", wid, "space")
        wait_for_screen(game, wid, "a second game", in_progress, timeout=5)
        game.xdotool("key", "--window", wid, "Escape")
        status = game.wait()
        check(status == 0, "exit status %d after Escape" % status)
        check(error_log(game) is None, "error.log: %r" % error_log(game))
    finally:
        game.cleanup()


# The demo run from a wrapper that puts the first apple right in the snake's way, the second one
# out of it, and logs the length of every piece of sound audio.callback returns.
SOUND_LOG = b"""
local spots, n, random = {8, 8, 2, 2}, 0, math.random
function math.random(a, b) n = n + 1 return spots[n] or random(a, b) end
dofile("base/lua/snake.lua")
local callback = audio.callback
function audio.callback(len)
  local piece = callback(len)
  if #piece > 0 then
    local f = io.open("sounds.txt", "a")
    f:write(#piece, "\\n")
    f:close()
  end
  return piece
end
"""


def test_demo_sounds(display):
    files = directory_files(os.path.join(REPO, "examples", "demo"))
    files["base/lua/snake.lua"] = files.pop(os.path.join("base", "lua", "init.lua"))
    files["base/lua/init.lua"] = SOUND_LOG
    game = Game(display, None, files)
    try:
        wid = game.window(name="Snake")
        wait_for_screen(game, wid, "the title screen", title_screen)
        game.xdotool("key", "--window", wid, "space")
        wait_for_screen(game, wid, "the crash", crashed)
        # An 80 ms tone on eating (882 frames of 2 bytes), then a 400 ms one on crashing, in
        # pieces of at most 2048 bytes.
        want = ["1764", "2048", "2048", "2048", "2048", "628"]
        def sounds():
            return game.read("sounds.txt").split() if game.exists("sounds.txt") else []
        wait_until(lambda: len(sounds()) >= len(want), "both sounds")
        time.sleep(0.5)
        check(sounds() == want, "sound pieces %r, want %r" % (sounds(), want))
        game.xdotool("key", "--window", wid, "Escape")
        check(game.wait() == 0, "exit status after Escape")
    finally:
        game.cleanup()


def main():
    return run_tests([test_docs_snippets, test_docs_games, test_demo, test_demo_sounds])


if __name__ == "__main__":
    sys.exit(main())
