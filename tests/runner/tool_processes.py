#!/usr/bin/env python3
"""Process-level tests of playpen-run and playpen-compile: real signals sent to a real process
(Ctrl+C interrupts, SIGTERM flushes open files), the interactive prompt driven through a
pseudo-terminal and through a pipe, command-line mistakes, and playpen-compile's default output.

Usage: tool_processes.py <playpen-run> <playpen-compile> <line-editing: 1 or 0>
"""
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

RUN = os.path.abspath(sys.argv[1])
COMPILE = os.path.abspath(sys.argv[2])
LINE_EDITING = sys.argv[3] == "1"
WAIT = 30  # seconds: the bound of every wait
FILE_BYTES = 10000  # written in small pieces: more than two stdio buffers


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def default_sigint():
    # Shells and test drivers may start us with SIGINT ignored; a child inherits that.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def write_file(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# Says "ready" to the test, which then waits a little and sends its signal.
READY = 'io.write("ready\\n") io.stdout:flush() '


# A script that writes FILE_BYTES to out.txt in 10-byte pieces and then does what `rest` says
# (which says READY just before it blocks). The file stays open, so its last pieces sit in the
# stdio buffer.
def script_writing_file(rest):
    return ('local f = assert(io.open("out.txt", "w"))\n'
            'for i = 1, %d do f:write("123456789\\n") end\n' % (FILE_BYTES // 10)) + rest


def start_script(directory, text, stdin=subprocess.DEVNULL):
    path = write_file(directory, "script.lua", text)
    proc = subprocess.Popen([RUN, path], cwd=directory, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_sigint)
    line = proc.stdout.readline()
    if line != b"ready\n":
        proc.kill()
        raise Failure("the script did not start: %r %r" % (line, proc.communicate()[1]))
    time.sleep(0.2)  # well inside the loop or the read
    return proc


def finish(proc):
    try:
        out, err = proc.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise Failure("the process did not end")
    return proc.returncode, out.decode(), err.decode()


def file_size(directory):
    return os.path.getsize(os.path.join(directory, "out.txt"))


# ---- Ctrl+C and SIGTERM in a running script ----

# (name, what the script does after writing the file, traceback line expected)
INTERRUPTED_CASES = [
    ("a loop in a function", "local function spin() " + READY + "while true do end end\nspin()\n",
     "in function 'spin'"),
    ("a pathological pattern", 'local s = string.rep("a", 40)\n' + READY +
     'string.find(s, string.rep("a?", 40) .. s)\n', "in function 'find'"),
    ("a read from a pipe that stays open", READY + "io.read()\n", "in function 'read'"),
    # Regression: a coroutine already running when the signal came, never yielding, escaped
    # the first Ctrl+C; here one resumed by another coroutine.
    ("a loop in a nested coroutine",
     "local inner = coroutine.wrap(function() " + READY + "while true do end end)\n"
     "local outer = coroutine.wrap(function() inner() end)\nouter()\n",
     "in function 'outer'"),
    ("coroutines handing control to each other",
     "local inner = coroutine.wrap(function() while true do coroutine.yield() end end)\n"
     "local outer = coroutine.wrap(function() " + READY + "while true do inner() end end)\n"
     "outer()\n",
     "in function 'outer'"),
]


def test_interrupt_stops_script():
    for name, rest, frame in INTERRUPTED_CASES:
        with tempfile.TemporaryDirectory() as d:
            proc = start_script(d, script_writing_file(rest), stdin=subprocess.PIPE)
            started = time.time()
            proc.send_signal(signal.SIGINT)
            status, out, err = finish(proc)
            check(status == 1, "%s: status %r, stderr %r" % (name, status, err))
            check("script.lua:" in err and "interrupted!" in err, "%s: message %r" % (name, err))
            check("stack traceback:" in err and frame in err, "%s: traceback %r" % (name, err))
            check(time.time() - started < 10, "%s: took too long" % name)
            check(file_size(d) == FILE_BYTES, "%s: the normal exit flushes the file" % name)


# The script's count hook keeps counting after an interrupt the script caught, on the thread it
# was set on; the main thread keeps having none when a coroutine set it.
COUNTING_BODY = ('local n = 0\n'
                 'debug.sethook(function() n = n + 1 end, "", 100)\n'
                 'local ok, err = pcall(function() ' + READY + 'while true do end end)\n'
                 'local before = n\n'
                 'for i = 1, 10000 do end\n'
                 'local _, mask, count = debug.gethook()\n')
RESTORED_HOOK_CASES = [
    ("the main thread", COUNTING_BODY + 'print(ok, err, "[" .. mask .. "]", count, n > before)\n',
     "\t[]\t100\ttrue\n"),
    ("a coroutine",
     'local co = coroutine.wrap(function()\n' + COUNTING_BODY +
     'return ok, err, mask, count, n > before end)\n'
     'local ok, err, mask, count, counted = co()\n'
     'print(ok, err, "[" .. mask .. "]", count, counted, debug.gethook())\n',
     "\t[]\t100\ttrue\tnil\t\t0\n"),
]


def test_interrupt_restores_script_hook():
    for name, rest, ending in RESTORED_HOOK_CASES:
        with tempfile.TemporaryDirectory() as d:
            proc = start_script(d, script_writing_file(rest))
            proc.send_signal(signal.SIGINT)
            status, out, err = finish(proc)
            check(status == 0, "%s: caught interrupt: status %r %r" % (name, status, err))
            check(out.startswith("false\t") and "interrupted!" in out and out.endswith(ending),
                  "%s: the script's hook is back: %r" % (name, out))


def test_second_interrupt_ends_at_once():
    # The script's own hook never returns, so the interrupt cannot act (hooks do not run inside
    # a hook): the first Ctrl+C stays pending, the second one ends the process.
    rest = 'debug.sethook(function() ' + READY + 'while true do end end, "", 1)\nlocal x = 1\n'
    with tempfile.TemporaryDirectory() as d:
        proc = start_script(d, script_writing_file(rest))
        proc.send_signal(signal.SIGINT)
        time.sleep(0.5)
        check(proc.poll() is None, "the first interrupt alone ended the process")
        proc.send_signal(signal.SIGINT)
        status, _, _ = finish(proc)
        check(status == -signal.SIGINT, "second interrupt: status %r" % status)


def test_sigterm_flushes_open_files():
    # Regression: SIGTERM ended the process with the file's last buffered pieces unwritten.
    cases = [("a busy loop", READY + "while true do end\n", subprocess.DEVNULL),
             ("a blocking read", READY + "io.read()\n", subprocess.PIPE)]
    for name, rest, stdin in cases:
        with tempfile.TemporaryDirectory() as d:
            proc = start_script(d, script_writing_file(rest), stdin=stdin)
            proc.send_signal(signal.SIGTERM)
            status, _, err = finish(proc)
            check(status == -signal.SIGTERM, "%s: status %r %r" % (name, status, err))
            check(file_size(d) == FILE_BYTES, "%s: %d bytes in the file" % (name, file_size(d)))


def test_sigterm_at_prompt_flushes():
    # No chunk runs while the prompt waits for a line: the handler flushes by itself.
    with tempfile.TemporaryDirectory() as d:
        proc = subprocess.Popen([RUN, "-i"], cwd=d, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(script_writing_file(READY).replace("\n", " ").encode() + b"\n")
        proc.stdin.flush()
        seen = b""
        while b"ready" not in seen:
            data = proc.stdout.read1(4096)
            check(data, "prompt: the chunk did not run: %r" % seen)
            seen += data
        time.sleep(0.2)
        proc.send_signal(signal.SIGTERM)
        status, _, err = finish(proc)
        check(status == -signal.SIGTERM, "prompt: status %r %r" % (status, err))
        check(file_size(d) == FILE_BYTES, "prompt: %d bytes in the file" % file_size(d))


# ---- The prompt at a terminal ----

class Terminal:
    """playpen-run at the slave side of a pseudo-terminal, with SIGINT at its default action."""

    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            default_sigint()
            os.environ["TERM"] = "dumb"
            os.execv(RUN, [RUN])
        self.seen = b""

    def expect(self, text):
        """Waits until the output since the last expectation contains text; returns it."""
        want = text.encode()
        deadline = time.time() + WAIT
        while want not in self.seen:
            ready, _, _ = select.select([self.fd], [], [], max(0, deadline - time.time()))
            check(ready, "terminal: no %r in %r" % (text, self.seen))
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                data = b""
            check(data, "terminal: ended before %r; got %r" % (text, self.seen))
            self.seen += data
        got, self.seen = self.seen, self.seen[self.seen.index(want) + len(want):]
        return got.decode(errors="replace")

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def close(self):
        """Ends input with Ctrl+D and waits, at most WAIT seconds, for the exit status; a
        program that is still running then is killed, so a failed check never hangs the run."""
        try:
            self.type("\x04")
        except OSError:
            pass  # the program has already closed its side
        deadline = time.time() + WAIT
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        while pid == 0 and time.time() < deadline:
            time.sleep(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            os.kill(self.pid, signal.SIGKILL)
            _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return status


def test_prompt_at_terminal():
    t = Terminal()
    try:
        t.expect("> ")
        for line, shown in [("1+1", "2\r\n"), ("x = 41", "x = 41\r\n"), ("x + 1", "42\r\n"),
                            ("=x", "41\r\n"), ("return x, 'two'", "41\ttwo\r\n"),
                            ("'a' .. 'b'", "ab\r\n")]:
            t.type(line + "\r")
            t.expect(shown)
            t.expect("> ")
        t.type("for i = 1, 2 do\r")
        t.expect(">> ")
        t.type("print('loop', i) end\r")
        t.expect("loop\t2\r\n")
        t.expect("> ")
        # Up arrow and Enter: the line editor recalls the last line; without it the escape
        # byte is a syntax error and never starts a precompiled chunk.
        t.type("x + 1\r")
        t.expect("42\r\n")
        t.expect("> ")
        t.type("\x1b[A\r")
        got = t.expect("\n> ")  # the line editor shows the prompt again with the recalled line
        check("precompiled" not in got, "Up arrow: %r" % got)
        if LINE_EDITING:
            check("42\r\n" in got, "Up arrow recalls the last line: %r" % got)
        else:
            check("unexpected symbol" in got, "Up arrow without line editing: %r" % got)
        # Ctrl+C abandons the running chunk and the prompt goes on with the same state.
        t.type("while true do end\r")
        time.sleep(0.3)
        t.type("\x03")
        got = t.expect("> ")
        check("stdin:1: interrupted!" in got and "stack traceback:" in got, "Ctrl+C: %r" % got)
        t.type("x\r")
        t.expect("41\r\n")
        t.expect("> ")
    finally:
        status = t.close()
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, "terminal exit: %r" % status)


def test_prompt_through_pipe():
    # Without a terminal no line editor runs: the lines are read as they are.
    lines = "1+1\n\x1b[A\nx = 3\nx * 2\n"
    proc = subprocess.run([RUN, "-i"], input=lines.encode(), capture_output=True, timeout=WAIT)
    out, err = proc.stdout.decode(), proc.stderr.decode()
    check(proc.returncode == 0, "pipe: status %r %r" % (proc.returncode, err))
    check("> 2\n" in out and "> 6\n" in out, "pipe: values printed %r" % out)
    check("stdin:1: unexpected symbol near 'char(27)'" in err and "precompiled" not in err,
          "pipe: escape byte %r" % err)


# ---- Command-line mistakes and playpen-compile's default output ----

def test_option_mistakes_named():
    for args, problem in [(["-x"], "unrecognized option '-x'"),
                          (["-e"], "'-e' needs an argument"),
                          (["-l"], "'-l' needs an argument")]:
        proc = subprocess.run([RUN] + args, capture_output=True, timeout=WAIT,
                              stdin=subprocess.DEVNULL)
        err = proc.stderr.decode()
        check(proc.returncode == 1, "%s: status %r" % (args, proc.returncode))
        check(problem in err and err.index(problem) < err.index("usage:"),
              "%s: the problem before the usage: %r" % (args, err))


def test_compile_default_output():
    with tempfile.TemporaryDirectory() as d:
        write_file(d, "hello.lua", "print('hello', ...)\n")
        for options in (["-p"], ["-l"]):
            proc = subprocess.run([COMPILE] + options + ["hello.lua"], cwd=d, capture_output=True)
            check(proc.returncode == 0, "%s: status %r" % (options, proc.returncode))
            check(not os.path.exists(os.path.join(d, "playpen.out")), "%s writes no chunk" % options)
        proc = subprocess.run([COMPILE, "hello.lua", "hello.lua"], cwd=d, capture_output=True)
        check(proc.returncode == 1 and b"playpen.out" in proc.stderr, "two files without -o")
        check(not os.path.exists(os.path.join(d, "playpen.out")), "two files write nothing")
        proc = subprocess.run([COMPILE, "hello.lua"], cwd=d, capture_output=True)
        check(proc.returncode == 0, "default output: status %r %r" % (proc.returncode, proc.stderr))
        with open(os.path.join(d, "playpen.out"), "rb") as f:
            check(f.read(1) == b"\x1b", "playpen.out holds a precompiled chunk")
        proc = subprocess.run([RUN, "playpen.out", "x"], cwd=d, capture_output=True)
        check(proc.stdout == b"hello\tx\n", "playpen.out runs: %r" % proc.stdout)


TESTS = [test_interrupt_stops_script, test_interrupt_restores_script_hook,
         test_second_interrupt_ends_at_once, test_sigterm_flushes_open_files,
         test_sigterm_at_prompt_flushes, test_prompt_at_terminal, test_prompt_through_pipe,
         test_option_mistakes_named, test_compile_default_output]


def main():
    failed = 0
    for test in TESTS:
        try:
            test()
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
    print("%d passed, %d failed" % (len(TESTS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
