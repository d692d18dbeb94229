-- load, loadstring, loadfile and dofile: results, chunk names, reader protocol, failures.
local check = dofile("../fixtures/check.lua")
local has = check.has

-- loadstring
local f = assert(loadstring("return 1 + 1"))
assert(f() == 2, "loadstring runs")
local g, msg = loadstring("x = = 1")
assert(g == nil, "syntax error gives nil")
has("the text is the default chunk name", msg, '[string "x = = 1"]:1:')
g, msg = loadstring("x = = 1", "=named")
has("explicit chunk name", msg, "named:1:")
f = assert(loadstring("return ...", "=varargs"))
assert(select('#', f(1, 2, 3)) == 3, "main chunks take varargs")
assert(getfenv(loadstring("return 1")) == _G, "chunks get the globals")
local ok, err = pcall(function() loadstring() end)
assert(not ok, "loadstring()")
has("loadstring()", err, "bad argument #1 to 'loadstring' (string expected, got no value)")

-- load with a reader function
local pieces = {"return ", "'a", "b'", " .. 'c'"}
local i = 0
f = assert(load(function() i = i + 1 return pieces[i] end))
assert(f() == "abc", "pieces are joined")
i = 0
f, msg = load(function() i = i + 1 return pieces[i] end, "=pieces")
assert(f and f() == "abc", "load with a chunk name")
f, msg = load(function() return {} end)
assert(f == nil, "a table piece fails")
-- (A message handler of an enclosing protected call also sees reader errors, so the text
-- may be followed by what the handler adds.)
has("reader result", msg, "load.lua:28: reader function must return a string")
f, msg = load(function() error("reader broke") end)
assert(f == nil, "reader errors come back as a result")
has("reader error message", msg, "reader broke")
local n = 0
f = assert(load(function() n = n + 1 if n == 1 then return "return 5" end return "" end))
assert(f() == 5 and n == 2, "an empty piece ends the input")
local parts = {"return ", 12}
n = 0
f = assert(load(function() n = n + 1 return parts[n] end))
assert(f() == 12, "numbers are pieces")
f = load(function() return nil end)
assert(type(f) == "function" and f() == nil, "no pieces give an empty chunk")
n = 0
f, msg = load(function() n = n + 1 if n == 1 then return "x = = 1" end end)
assert(f == nil, "syntax errors through load")
has("default chunk name of load", msg, "(load):1:")
ok, err = pcall(function() load("return 1") end)
assert(not ok, "load of a string")
has("load needs a function", err, "bad argument #1 to 'load' (function expected, got string)")
ok, err = pcall(function() load(print, {}) end)
has("chunk name is checked first", err, "bad argument #2 to 'load' (string expected, got table)")

-- loadfile and dofile with fixtures
loaded_fixture = nil
f = assert(loadfile("fixtures/chunk.lua"))
local count, a, b = f("x", "y", "z")
assert(count == 3 and a == "x" and b == "y", "loadfile passes arguments")
assert(loaded_fixture == 1, "the chunk ran once")
count = dofile("fixtures/chunk.lua")
assert(count == 0 and loaded_fixture == 2, "dofile runs with no arguments")
f, msg = loadfile("fixtures/bad_line3.lua")
assert(f == nil, "syntax error in a file")
has("the skipped first line still counts", msg, "bad_line3.lua:3:")
f, msg = loadfile("fixtures/does-not-exist.lua")
assert(f == nil, "missing file")
assert(msg:match("^cannot open fixtures/does%-not%-exist%.lua"), "missing file message: " .. msg)
ok, err = pcall(dofile, "fixtures/does-not-exist.lua")
assert(not ok and err:match("^cannot open fixtures/does%-not%-exist%.lua"), "dofile adds no position: " .. tostring(err))
ok, err = pcall(dofile, "fixtures/raises.lua")
assert(not ok, "dofile propagates errors")
has("error position inside the file", err, "raises.lua:2: raised from the fixture")
ok, err = pcall(dofile, "fixtures/bad_line3.lua")
assert(not ok and err:find("bad_line3.lua:3:", 1, true), "dofile raises the load message")

-- A precompiled chunk written by string.dump loads back from a file.
if string and string.dump and io and io.open then
  local path = os.tmpname()
  local out = assert(io.open(path, "wb"))
  out:write(string.dump(function(p, q) return p * q end))
  out:close()
  f = assert(loadfile(path))
  assert(f(6, 7) == 42, "precompiled file")
  os.remove(path)
end
