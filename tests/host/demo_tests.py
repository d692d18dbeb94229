#!/usr/bin/env python3
"""Plays the demo in examples/demo under Xvfb: the title screen waits for space, the snake then
moves by the wall clock (one cell per 0.15 s at the start), and after the crash into the wall
the game-over text and the session's best score are shown until space is pressed again.

Usage: demo_tests.py <playpen> <wm_delete helper> <demo directory>
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host_tests import Failure, Game, VirtualDisplay, check, near, pixel, screenshot  # noqa: E402

DEMO = os.path.abspath(sys.argv[3])
CELL, TOP, COLS, ROWS = 32, 48, 20, 15
STEP = 0.15                      # seconds per step of a new game
TEXT = (0xF0, 0xD0, 0x40)        # the yellow of all text
HEAD = (0x7C, 0xDC, 0x50)        # the head's light green at a fresh game


def head_cell(shot):
    """The grid cell whose head sprite shows its light green near the top-left corner."""
    for y in range(2, ROWS):
        for x in range(2, COLS):
            if near(pixel(shot, (x - 1) * CELL + 5, (y - 1) * CELL + TOP + 5), HEAD, 30):
                return x, y
    return None


def has_text(shot, x0, y0, x1, y1):
    return any(near(pixel(shot, x, y), TEXT, 30) for y in range(y0, y1, 2) for x in range(x0, x1, 2))


def test_demo(display):
    game = Game(display, None, args=[DEMO])
    try:
        wid = game.window()
        time.sleep(0.5)
        shot = screenshot(game, wid)
        check(has_text(shot, 150, 180, 490, 260), "the title")
        check(head_cell(shot) is None, "no snake before space is pressed")
        game.xdotool("windowfocus", "--sync", wid)
        game.xdotool("key", "--window", wid, "space")
        time.sleep(0.3)
        first, t0 = head_cell(screenshot(game, wid)), time.monotonic()
        time.sleep(0.6)
        second, t1 = head_cell(screenshot(game, wid)), time.monotonic()
        check(first and second and first[1] == second[1], "the snake moves right: %r %r" % (first, second))
        cells = (t1 - t0) / STEP
        check(abs((second[0] - first[0]) - cells) <= 1.5,
              "moved %d cells in %.2f s, want about %.1f" % (second[0] - first[0], t1 - t0, cells))
        time.sleep((COLS - second[0]) * STEP + 0.5)  # straight on into the wall
        shot = screenshot(game, wid)
        check(has_text(shot, 130, 200, 510, 250), "GAME OVER after the crash")
        check(not has_text(shot, 440, 8, 630, 40), "no best score shown before one is made")
        game.xdotool("key", "--window", wid, "Escape")
        check(game.wait() == 0, "exit status after Escape")
    finally:
        game.cleanup()


def main():
    with VirtualDisplay() as display:
        try:
            test_demo(display)
            print("ok   test_demo")
            return 0
        except Failure as e:
            print("FAIL test_demo: %s" % e)
            return 1


if __name__ == "__main__":
    sys.exit(main())
