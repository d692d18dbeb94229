#!/usr/bin/env python3
"""tests/install/install_embed.py: installs the build into a temporary prefix and builds the
embedding example against the installed files only, through pkg-config.

Usage: install_embed.py <cmake> <build-dir> <source-dir> [--host] [--sanitized]

--host: the playpen program must be installed too. --sanitized: the engine carries the address
and undefined-behaviour sanitizers, so the example is compiled with them as well.
"""

import os
import subprocess
import sys
import tempfile

EXPECTED_OUTPUT = (
    "hello, embedder\n"
    "area: 42\n"
    "caught: bad argument #1 to '?' (string expected, got table)\n"
)


def run(command, **kwargs):
    p = subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)
    if p.returncode != 0:
        raise RuntimeError("%s: status %d\n%s%s" % (" ".join(command), p.returncode, p.stdout, p.stderr))
    return p.stdout


def check_installed(prefix, host):
    wanted = ["bin/playpen-run", "bin/playpen-compile", "include/playpen.h", "lib/libplaypen_engine.a",
              "lib/pkgconfig/playpen.pc", "share/doc/playpen/README.md", "share/doc/playpen/host.md"]
    if host:
        wanted.append("bin/playpen")
    return ["missing " + w for w in wanted if not os.path.exists(os.path.join(prefix, w))]


def build_and_run_example(prefix, source_dir, compiler, language, extra_flags):
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    flags = run(["pkg-config", "--cflags", "--libs", "playpen"], env=env).split()
    program = os.path.join(prefix, "embed-" + language)
    example = os.path.join(source_dir, "examples", "embed", "embed.c")
    # The example is built outside the source tree so that only installed headers are found.
    run([compiler, "-x", language, example, "-x", "none"] + extra_flags + flags + ["-o", program], cwd=prefix)
    out = run([program])
    return [] if out == EXPECTED_OUTPUT else ["%s example printed %r" % (language, out)]


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    cmake = sys.argv[1]
    build_dir, source_dir = (os.path.abspath(d) for d in sys.argv[2:4])
    options = sys.argv[4:]
    extra_flags = ["-fsanitize=address,undefined"] if "--sanitized" in options else []
    with tempfile.TemporaryDirectory(prefix="playpen-install-") as prefix:
        try:
            run([cmake, "--install", build_dir, "--prefix", prefix])
            failures = check_installed(prefix, "--host" in options)
            out = run([os.path.join(prefix, "bin", "playpen-run"), "-e", "print(1 + 1)"])
            if out != "2\n":
                failures.append("installed playpen-run printed %r" % out)
            failures += build_and_run_example(prefix, source_dir, "cc", "c", extra_flags)
            failures += build_and_run_example(prefix, source_dir, "c++", "c++", extra_flags)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            failures = [str(e)]
    for f in failures:
        print("FAIL " + f)
    print("install and embedding example: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
