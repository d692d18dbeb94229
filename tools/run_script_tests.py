#!/usr/bin/env python3
"""tools/run_script_tests.py: runs the script tests of a directory tree with playpen-run.

Usage: run_script_tests.py <tests-dir> [filters...]
       run_script_tests.py <test-file>

Every *.lua file below <tests-dir> is a test (directories named "fixtures" or "data" hold
helper files and are skipped); with filters, only files whose path relative to <tests-dir>
contains one of them run. Given one file, only that file runs, and its standard error is
shown in full when it fails (CTest runs each file this way). Each test runs as `$PLAYPEN_RUN <file>` in the file's directory with
a time limit. Expectations are read from comments in the file:

  -- expect: <text>         one expected line of standard output, in order; exit status 0
  -- expect error: <text>   exit status 1, and <text> appears in standard error

Trailing white space of expected and actual lines is ignored. Without expectations the script
must exit with status 0. One line is printed per failure, and
the last line is "N passed, M failed"; the exit status is 1 when anything failed.
"""

import os
import re
import subprocess
import sys

# Seconds one file may run; the collector-stress builds run some files over ten times slower.
TIMEOUT_SECONDS = int(os.environ.get("PLAYPEN_TEST_TIMEOUT", "60"))
SKIPPED_DIRECTORIES = {"fixtures", "data"}

EXPECT_LINE = re.compile(r"^\s*--\s*expect:\s?(.*)$")
EXPECT_ERROR = re.compile(r"^\s*--\s*expect error:\s?(.*)$")


def find_tests(root, filters):
    tests = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRECTORIES)
        for name in sorted(files):
            if not name.endswith(".lua"):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root)
            if filters and not any(f in rel for f in filters):
                continue
            tests.append((rel, path))
    return tests


def read_expectations(path):
    lines, errors = [], []
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        for text in f:
            text = text.rstrip("\r\n")
            m = EXPECT_ERROR.match(text)
            if m:
                errors.append(m.group(1).rstrip())
                continue
            m = EXPECT_LINE.match(text)
            if m:
                lines.append(m.group(1).rstrip())
    return lines, errors


def decode(data):
    return data.decode("utf-8", errors="replace")


def short(text, limit=300):
    text = text.strip()
    return text if len(text) <= limit else text[:limit] + "..."


def run_test(runner, path):
    """Returns None when the test passed, otherwise the reason of the failure and the
    test's whole standard error."""
    expected_lines, expected_errors = read_expectations(path)
    try:
        proc = subprocess.run(
            [runner, os.path.basename(path)],
            cwd=os.path.dirname(os.path.abspath(path)),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=TIMEOUT_SECONDS,
        )
    except subprocess.TimeoutExpired:
        return "timed out after %d s" % TIMEOUT_SECONDS, ""
    except OSError as e:
        return "cannot run %s: %s" % (runner, e), ""
    stdout, stderr = decode(proc.stdout), decode(proc.stderr)
    reason = check_result(proc, stdout, stderr, expected_lines, expected_errors)
    return (reason, stderr) if reason else None


def check_result(proc, stdout, stderr, expected_lines, expected_errors):
    """Returns None when the run met the expectations, otherwise the reason."""
    if proc.returncode < 0:
        return "killed by signal %d" % -proc.returncode

    if expected_errors:
        if proc.returncode != 1:
            return "expected exit status 1, got %d" % proc.returncode
        for text in expected_errors:
            if text not in stderr:
                return "expected error %r not in stderr" % text
    elif proc.returncode != 0:
        return "exit status %d" % proc.returncode

    if expected_lines:
        actual = [line.rstrip("\r") for line in stdout.split("\n")]
        if actual and actual[-1] == "":
            actual.pop()  # the newline that ends the last line
        actual = [line.rstrip() for line in actual]
        if actual != expected_lines:
            for i, want in enumerate(expected_lines):
                got = actual[i] if i < len(actual) else "<no line>"
                if got != want:
                    return "output line %d: expected %r, got %r" % (i + 1, want, got)
            return "unexpected extra output line %d: %r" % (
                len(expected_lines) + 1, actual[len(expected_lines)])
    return None


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: run_script_tests.py <tests-dir> [filters...] | <test-file>\n")
        return 2
    runner = os.environ.get("PLAYPEN_RUN")
    if not runner:
        sys.stderr.write("run_script_tests.py: set PLAYPEN_RUN to the playpen-run program\n")
        return 2
    runner = os.path.abspath(runner)
    root = argv[1]
    single = os.path.isfile(root)
    tests = [(root, root)] if single else find_tests(root, argv[2:])
    passed = failed = 0
    for rel, path in tests:
        failure = run_test(runner, path)
        if failure is None:
            passed += 1
        else:
            failed += 1
            reason, stderr = failure
            if single:
                print("FAIL %s: %s" % (rel, reason), flush=True)
                print(stderr, end="", flush=True)
            else:
                detail = "; stderr: " + short(stderr) if stderr.strip() else ""
                print("FAIL %s: %s%s" % (rel, reason, detail), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
