#!/usr/bin/env python3
"""Runs the benchmark programs in bench/<name>/ with playpen-run and, for comparison, the same
algorithms in Python 3, JavaScript (node --jitless) and C (-O2). Checks that every language
prints the same checksum and reports, per language, the median time of several interleaved runs
(every language once per round, so load on the machine hits them alike), the peak resident
memory, and Playpen's time as a ratio to Python's and node's (lower is better).

Usage: bench/run.py [--playpen-run PATH] [--baseline PATH] [--runs N] [--smoke | --train] [--only name,name]
--smoke runs each program once at a small size (a check that they still work, not a timing).
--baseline adds another playpen-run (an older build) to the same interleaved rounds.
--cpu computes the ratios from processor time (user + system), steadier on a loaded machine.
--train runs only playpen over every program at the small size: the training run of the
profile-guided release build (scripts/build).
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
    "scheduler": ("300000", "2000"),
    "solver": ("10", "6"),
    "loops": ("10000", "300"),
    "json": ("2000", "50"),
    "collide": ("800", "10"),
    "matrix_norm": ("500", "20"),
    "mandelbrot": ("500", "40"),
    "fannkuch": ("9", "6"),
    "sieve": ("2000000", "10000"),
    "strmix": ("300000", "2000"),
    "dict": ("200000", "2000"),
    "concat": ("1000000", "1000"),
    "intern": ("1000000", "1000"),
    "format": ("1000000", "1000"),
}

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
PEERS = ("python3", "node --jitless")


def compile_c(source, workdir):
    exe = os.path.join(workdir, os.path.basename(os.path.dirname(source)))
    subprocess.run(["cc", "-O2", "-o", exe, source, "-lm"], check=True)
    return [exe]


def commands(name, playpen_run, baseline, workdir):
    d = os.path.join(HERE, name)
    cmds = {"playpen": [playpen_run, os.path.join(d, "main.lua")]}
    if baseline:
        cmds["playpen baseline"] = [baseline, os.path.join(d, "main.lua")]
    if os.path.exists(os.path.join(d, "main.py")):
        cmds["python3"] = [PYTHON, os.path.join(d, "main.py")]
    if shutil.which("node") and os.path.exists(os.path.join(d, "main.js")):
        cmds["node --jitless"] = ["node", "--jitless", os.path.join(d, "main.js")]
    if shutil.which("cc") and os.path.exists(os.path.join(d, "main.c")):
        cmds["C -O2"] = compile_c(os.path.join(d, "main.c"), workdir)
    return cmds


def run_once(cmd, size):
    """Returns (seconds, processor seconds, peak resident KiB, stdout) of one run. Processor time
    and peak come from /usr/bin/time (a small parent), since a child forked from this Python process
    inherits its resident size."""
    with tempfile.NamedTemporaryFile() as rss_file:
        start = time.perf_counter()
        timer = ["/usr/bin/time", "-f", "%U %S %M", "-o", rss_file.name] if os.path.exists("/usr/bin/time") else []
        r = subprocess.run(timer + cmd + [size],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        elapsed = time.perf_counter() - start
        if r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
        fields = open(rss_file.name).read().split()[-3:] if timer else ["0", "0", "0"]
        return elapsed, float(fields[0]) + float(fields[1]), int(fields[2]), r.stdout.decode().strip()


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def measure(name, cmds, size, runs):
    """Interleaved runs: each round runs every language once. Returns {lang: (median s, median
    processor s, median peak KiB, outputs)}; the peak is a median too, since it varies between
    identical runs of allocation-heavy programs by several percent."""
    samples = {lang: ([], [], [], set()) for lang in cmds}
    for _ in range(runs):
        for lang, cmd in cmds.items():
            t, cpu, rss, out = run_once(cmd, size)
            samples[lang][0].append(t)
            samples[lang][1].append(cpu)
            samples[lang][2].append(rss)
            samples[lang][3].add(out)
    return {lang: (statistics.median(ts), statistics.median(cs), int(statistics.median(rs)), outs)
            for lang, (ts, cs, rs, outs) in samples.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--playpen-run", default=os.path.join(HERE, "..", "build", "release", "playpen-run"))
    ap.add_argument("--baseline", default="")
    ap.add_argument("--cpu", action="store_true", help="ratios of processor time instead of wall time")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--train", action="store_true",
                    help="run only playpen, once per program at the small size, output discarded "
                         "(the training run of the profile-guided build)")
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    names = [n for n in PROGRAMS if os.path.isdir(os.path.join(HERE, n))]
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    if args.train:
        for name in names:
            run_once([os.path.abspath(args.playpen_run), os.path.join(HERE, name, "main.lua")], PROGRAMS[name][1])
        return
    runs = 1 if args.smoke else args.runs
    failures = 0
    ratios = {peer: [] for peer in PEERS}
    baseline_ratios = []
    key = 1 if args.cpu else 0  # which median the ratios compare
    print("%-12s %-16s %9s %9s %9s %8s %8s  %s" % ("program", "language", "median s", "cpu s", "peak KiB",
                                                 "/python", "/node", "checksum"))
    with tempfile.TemporaryDirectory() as workdir:
        for name in names:
            size = PROGRAMS[name][1 if args.smoke else 0]
            results = measure(name, commands(name, os.path.abspath(args.playpen_run),
                                               args.baseline and os.path.abspath(args.baseline), workdir),
                              size, runs)
            reference = results.get("python3", results["playpen"])[3]
            for lang, (t, cpu, rss, outputs) in results.items():
                ok = outputs == reference and len(outputs) == 1
                if not ok:
                    failures += 1
                mine = (t, cpu)[key]
                rel = ["%.2f" % (mine / results[p][key]) if p in results and results[p][key] > 0 else "-"
                       for p in PEERS]
                print("%-12s %-16s %9.3f %9.3f %9d %8s %8s  %s%s" % (name, lang, t, cpu, rss, rel[0], rel[1],
                                                              ",".join(sorted(outputs)),
                                                              "" if ok else "  MISMATCH"))
            for peer in PEERS:
                if peer in results and results[peer][key] > 0 and results["playpen"][key] > 0:
                    ratios[peer].append(results["playpen"][key] / results[peer][key])
            if "playpen baseline" in results and results["playpen baseline"][key] > 0 and results["playpen"][key] > 0:
                baseline_ratios.append(results["playpen"][key] / results["playpen baseline"][key])
            sys.stdout.flush()
    if not args.smoke:
        for peer in PEERS:
            if ratios[peer]:
                print("geometric mean of playpen time / %s time: %.2f" % (peer, geometric_mean(ratios[peer])))
        if baseline_ratios:
            print("geometric mean of playpen time / baseline time: %.2f" % geometric_mean(baseline_ratios))
    if failures:
        print("%d checksum mismatches" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
