#!/usr/bin/env python3
"""Runs the benchmark programs in bench/<name>/ with playpen-run and, for comparison, the same
algorithms in Python 3, JavaScript (node --jitless) and C (-O2). Checks that every language
prints the same checksum and reports the median time of several runs with the ratio to Python.

Usage: bench/run.py [--playpen-run PATH] [--runs N] [--smoke] [--only name,name]
--smoke runs each program once at a small size (a check that they still work, not a timing).
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (full size, smoke size)
PROGRAMS = {
    "fib": ("32", "20"),
    "loop": ("20000000", "100000"),
    "tree": ("16", "8"),
    "nbody": ("500000", "1000"),
    "methods": ("2000000", "10000"),
    "strings": ("300000", "10000"),
    "text": ("20000", "500"),
    "sort": ("300000", "2000"),
    "concat": ("1000000", "1000"),
    "intern": ("1000000", "1000"),
    "format": ("1000000", "1000"),
}

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def compile_c(source, workdir):
    exe = os.path.join(workdir, os.path.basename(os.path.dirname(source)))
    subprocess.run(["cc", "-O2", "-o", exe, source, "-lm"], check=True)
    return [exe]


def commands(name, playpen_run, workdir):
    d = os.path.join(HERE, name)
    cmds = {"playpen": [playpen_run, os.path.join(d, "main.lua")]}
    if os.path.exists(os.path.join(d, "main.py")):
        cmds["python3"] = [PYTHON, os.path.join(d, "main.py")]
    if shutil.which("node") and os.path.exists(os.path.join(d, "main.js")):
        cmds["node --jitless"] = ["node", "--jitless", os.path.join(d, "main.js")]
    if shutil.which("cc") and os.path.exists(os.path.join(d, "main.c")):
        cmds["C -O2"] = compile_c(os.path.join(d, "main.c"), workdir)
    return cmds


def run_once(cmd, size):
    start = time.perf_counter()
    r = subprocess.run(cmd + [size], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return elapsed, r.stdout.decode().strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--playpen-run", default=os.path.join(HERE, "..", "build", "release", "playpen-run"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    names = [n for n in PROGRAMS if os.path.isdir(os.path.join(HERE, n))]
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    runs = 1 if args.smoke else args.runs
    failures = 0
    ratios = []
    print("%-8s %-15s %10s %10s  %s" % ("program", "language", "median s", "vs python", "checksum"))
    with tempfile.TemporaryDirectory() as workdir:
        for name in names:
            size = PROGRAMS[name][1 if args.smoke else 0]
            results = {}
            for lang, cmd in commands(name, os.path.abspath(args.playpen_run), workdir).items():
                times, outputs = [], set()
                for _ in range(runs):
                    t, out = run_once(cmd, size)
                    times.append(t)
                    outputs.add(out)
                results[lang] = (statistics.median(times), outputs)
            reference = results.get("python3", results["playpen"])[1]
            py = results.get("python3", (None,))[0]
            for lang, (t, outputs) in results.items():
                ok = outputs == reference and len(outputs) == 1
                if not ok:
                    failures += 1
                ratio = "%.2f" % (py / t) if py else "-"
                print("%-8s %-15s %10.3f %10s  %s%s" % (name, lang, t, ratio, ",".join(sorted(outputs)),
                                                        "" if ok else "  MISMATCH"))
            if py:
                ratios.append(py / results["playpen"][0])
    if ratios and not args.smoke:
        geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("geometric mean of python3 time / playpen time: %.2f" % geo)
    if failures:
        print("%d checksum mismatches" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
