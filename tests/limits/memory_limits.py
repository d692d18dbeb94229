#!/usr/bin/env python3
"""tests/limits/memory_limits.py: allocation-heavy scripts under an address-space limit.

Usage: memory_limits.py <playpen-run> [--sanitized]

Each script of the table runs under `ulimit -v` of 64, 128 and 256 MB (RLIMIT_AS, set in the
child before it starts). Every run must end within the time limit with exit status 1 and
"not enough memory" on standard error: never a signal, a hang or another outcome.

An ASan build reserves terabytes of shadow address space at start, so an address-space limit
cannot apply to it; with --sanitized the test reports itself skipped (exit status 77).
"""

import concurrent.futures
import resource
import subprocess
import sys

LIMITS_MB = (64, 128, 256)
TIME_LIMIT_SECONDS = 30
SKIPPED = 77

SCRIPTS = {
    "table of strings": "local t, i = {}, 0 while true do i = i + 1 t[i] = tostring(i) .. 'abcdefgh' end",
    "doubling string": "local s = 'x' while true do s = s .. s end",
    "tables of tables": "local t, i = {}, 0 while true do i = i + 1 t[i] = {i, {}, {x = i}} end",
    "long distinct strings": "local t, i = {}, 0 while true do i = i + 1 t[i] = string.rep('x', 1000) .. i end",
    "one huge repetition": "local s = string.rep('x', 2^31 - 1) print(#s)",
    "huge traceback": "print(#debug.traceback('m', -2^31))",
}


def run_limited(playpen_run, name, code, limit_mb):
    limit = limit_mb * 1024 * 1024

    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    label = "%s under %d MB" % (name, limit_mb)
    try:
        p = subprocess.run([playpen_run, "-e", code], preexec_fn=set_limit, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, errors="replace", timeout=TIME_LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        return "%s: still running after %d s" % (label, TIME_LIMIT_SECONDS)
    if p.returncode < 0:
        return "%s: killed by signal %d" % (label, -p.returncode)
    if p.returncode != 1 or "not enough memory" not in p.stderr:
        return "%s: status %d, stderr %r" % (label, p.returncode, p.stderr[-300:])
    return None


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    if "--sanitized" in sys.argv[2:]:
        print("skipped: an address-space limit cannot apply to a sanitizer build")
        return SKIPPED
    runs = [(name, code, mb) for name, code in SCRIPTS.items() for mb in LIMITS_MB]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        failures = [f for f in pool.map(lambda r: run_limited(sys.argv[1], *r), runs) if f]
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(runs) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
