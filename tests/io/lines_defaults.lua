-- Line iterators, the default input and output files, and pipes.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

local name = os.tmpname()
local function fill(text)
  local f = assert(io.open(name, "wb"))
  f:write(text)
  f:close()
end

-- io.lines(name) iterates and closes the file after the last line.
fill("one\n\nthree\nfour")
local got = {}
for l in io.lines(name) do got[#got + 1] = l end
assert(table.concat(got, "|") == "one||three|four", "io.lines: " .. table.concat(got, "|"))
local iter = io.lines(name)
for _ = 1, 4 do assert(iter(), "four lines") end
assert(select('#', iter()) == 0, "end of input gives no value")
local m = errorOf(iter)
assert(m == "file is already closed", "an exhausted io.lines iterator: " .. m)

-- file:lines() does not close the file.
local f = assert(io.open(name))
local n = 0
for _ in f:lines() do n = n + 1 end
assert(n == 4, "file:lines count")
assert(io.type(f) == "file", "file:lines leaves the file open")
assert(f:lines()() == nil, "a new iterator at end of input gives nil")
f:close()
m = errorOf(iter)
assert(m == "file is already closed", "closed file under an iterator")
iter = (function() local g = assert(io.open(name)); local it = g:lines(); g:close(); return it end)()
m = errorOf(iter)
assert(m == "file is already closed", "iterator over a file closed by hand: " .. m)

-- A read error inside the iterator is raised with the C library's text.
local wf = assert(io.open(name, "a"))
m = errorOf(wf:lines())
assert(m == "Bad file descriptor", "iterator read error: " .. m)
wf:close()

-- io.lines of a missing file raises an argument error naming the file.
m = errorOf(io.lines, name .. ".none")
assert(m == "bad argument #1 to '?' (" .. name .. ".none: No such file or directory)", "io.lines missing: " .. m)
m = errorOf(function() return io.lines({}) end)
assert(m == "bad argument #1 to 'lines' (string expected, got table)", "io.lines of a table: " .. m)

-- io.input / io.output: by name, by handle, and the current default without arguments.
local stdin, stdout = io.input(), io.output()
assert(stdin == io.stdin and stdout == io.stdout, "the defaults start as the standard streams")
fill("in1\nin2\n")
local h = io.input(name)
assert(io.type(h) == "file" and io.input() == h, "io.input(name) returns the new default")
local seen = {}
for l in io.lines() do seen[#seen + 1] = l end
assert(table.concat(seen, ",") == "in1,in2", "io.lines() iterates the default input")
assert(io.type(h) == "file", "io.lines() does not close the default input")
h:seek("set")
seen = {}
for l in io.lines(nil) do seen[#seen + 1] = l end
assert(#seen == 2, "io.lines(nil) is io.lines()")
h:close()
m = errorOf(io.read)
assert(m == "standard input file is closed", "io.read with the default input closed: " .. m)
m = errorOf(io.lines)
assert(m == "attempt to use a closed file", "io.lines with the default input closed: " .. m)
m = errorOf(io.input, name .. ".none")
assert(m == "bad argument #1 to '?' (" .. name .. ".none: No such file or directory)", "io.input missing: " .. m)
assert(io.input(stdin) == stdin, "io.input(handle)")
assert(io.input(nil) == stdin, "io.input(nil) only queries")
m = errorOf(io.input, h)
assert(m == "attempt to use a closed file", "io.input of a closed handle")

local out = io.output(name)
assert(io.output() == out and io.type(out) == "file", "io.output(name)")
assert(io.write("a", 1, "b\n") == true, "io.write returns true")
io.write(2.5)
assert(io.close() == true, "io.close() closes the default output")
m = errorOf(io.write, "x")
assert(m == "standard output file is closed", "io.write with the default output closed: " .. m)
m = errorOf(io.flush)
assert(m == "standard output file is closed", "io.flush with the default output closed: " .. m)
m = errorOf(io.close)
assert(m == "attempt to use a closed file", "io.close() of a closed default output: " .. m)
io.output(stdout)
f = assert(io.open(name))
assert(f:read("*a") == "a1b\n2.5", "what io.write wrote")
f:close()

-- Pipes: reading a command's output and writing to a command's input; pclose results.
local p = assert(io.popen("echo piped; echo second", "r"))
assert(p:read("*l") == "piped" and p:read("*l") == "second", "popen read")
assert(p:close() == true, "pclose of a finished command")
assert(io.type(p) == "closed file", "the pipe handle is closed")
p = assert(io.popen("cat > " .. name, "w"))
p:write("through the pipe")
assert(p:close() == true, "pclose of a writing pipe")
f = assert(io.open(name))
assert(f:read("*a") == "through the pipe", "popen write")
f:close()
p = assert(io.popen("exit 3"))
assert(p:close() == true, "pclose succeeds unless it returns -1")
local r1, r2, r3 = io.popen("true", "bogus")
assert(r1 == nil and r2 == "true: Invalid argument" and r3 == 22, "popen with a bad mode: " .. tostring(r2))

assert(os.remove(name))
