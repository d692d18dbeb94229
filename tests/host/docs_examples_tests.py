#!/usr/bin/env python3
"""Runs every Lua example of docs/host.md in the real playpen program under Xvfb, as written.
A complete game (one that defines main) runs for a moment, must not report an error, and must
end with status 0 when its window is closed. A fragment gets a main that yields a few frames.
Images an example loads come from docs/examples/ (the docs say so).

Usage: docs_examples_tests.py <playpen> <wm_delete helper> <docs directory>
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host_tests import WAIT, Failure, Game, VirtualDisplay, check  # noqa: E402
import run_host_tests  # noqa: E402

DOCS = os.path.abspath(sys.argv[3])
FRAGMENT_MAIN = "\nfunction main() for i = 1, 10 do coroutine.yield() end end\n"


def examples():
    with open(os.path.join(DOCS, "host.md")) as f:
        text = f.read()
    return re.findall(r"```lua\n(.*?)```", text, re.S)


def files_for(example):
    """The images the example loads, from docs/examples/."""
    files = {}
    for path in re.findall(r'texture\.load\("([^"]+)"\)', example):
        with open(os.path.join(DOCS, "examples", os.path.basename(path)), "rb") as f:
            files[path] = f.read()
    return files


def run_game(display, example):
    game = Game(display, example, files_for(example))
    try:
        wid = game.window()
        time.sleep(0.5)  # a few dozen frames at least
        check(game.proc.poll() is None, "the game ended by itself")
        subprocess.run([run_host_tests.WM_DELETE, wid], env=game.env, check=True, timeout=WAIT)
        status = game.wait()
        check(status == 0 and not game.exists("error.log"), "status %d, stderr %r" % (status, game.stderr))
    finally:
        game.cleanup()


def run_fragment(display, example):
    game = Game(display, example + FRAGMENT_MAIN, files_for(example))
    try:
        status = game.wait()
        check(status == 0 and not game.exists("error.log"), "status %d, stderr %r" % (status, game.stderr))
    finally:
        game.cleanup()


def main():
    found = examples()
    failed = 0
    with VirtualDisplay() as display:
        for number, example in enumerate(found, 1):
            first = example.splitlines()[0]
            try:
                (run_game if "function main" in example else run_fragment)(display, example)
                print("ok   example %d (%s)" % (number, first))
            except (Failure, subprocess.SubprocessError, OSError) as e:
                failed += 1
                print("FAIL example %d (%s): %s" % (number, first, e))
    print("%d passed, %d failed" % (len(found) - failed, failed))
    return 1 if failed or not found else 0


if __name__ == "__main__":
    sys.exit(main())
