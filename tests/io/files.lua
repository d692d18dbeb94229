-- File handles: opening, closing, io.type, tostring, the closed-handle checks and the refusal
-- to close the standard streams.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

-- The message of an error raised by f(...), without the "file:line: " position prefix.
local name = os.tmpname()

-- A missing file: nil, "<name>: <text>", the error number.
local missing = name .. ".missing/none"
local f, msg, code = io.open(missing)
assert(f == nil, "open of a missing file fails")
assert(msg == missing .. ": No such file or directory", "open message: " .. tostring(msg))
assert(code == 2, "open error number: " .. tostring(code))
assert(select('#', io.open(missing)) == 3, "three results on failure")

-- io.type and tostring over the life of a handle.
assert(io.type(io.stdout) == "file" and io.type(io.stdin) == "file" and io.type(io.stderr) == "file",
       "standard handles are open files")
for _, v in ipairs({42, "file", {}, print, true}) do
  assert(io.type(v) == nil, "io.type of a " .. type(v))
end
assert(errorOf(io.type) == "bad argument #1 to '?' (value expected)", "io.type needs an argument")
f = assert(io.open(name, "w"))
assert(io.type(f) == "file", "a new handle is open")
assert(string.match(tostring(f), "^file %(0?x?%x+%)$"), "tostring of an open handle: " .. tostring(f))
assert(getmetatable(f) == getmetatable(io.stdout), "all handles share one metatable")
assert(getmetatable(f).__index == getmetatable(f), "the metatable is its own __index")
assert(f:close() == true, "close returns true")
assert(io.type(f) == "closed file", "io.type after close")
assert(tostring(f) == "file (closed)", "tostring after close")

-- Every method checks the handle first.
local methods = {
  {"read", function() return f:read() end},
  {"write", function() return f:write("x") end},
  {"lines", function() return f:lines() end},
  {"flush", function() return f:flush() end},
  {"seek", function() return f:seek() end},
  {"setvbuf", function() return f:setvbuf("no") end},
  {"close", function() return f:close() end},
  {"io.close", function() return io.close(f) end},
}
check.rows("methods", methods, function(case)
  assert(errorOf(case[2]) == "attempt to use a closed file", "closed handle: " .. case[1])
end)

-- A value that is not a handle gives the type checker's message.
local bad = {
  {function() return io.close(42) end, "bad argument #1 to 'close' (FILE* expected, got number)"},
  {function() return f.read({}) end, "bad argument #1 to 'read' (FILE* expected, got table)"},
  {function() return io.output({}) end, "bad argument #1 to 'output' (FILE* expected, got table)"},
  {function() return io.open() end, "bad argument #1 to 'open' (string expected, got no value)"},
  {function() return io.open(name, {}) end, "bad argument #2 to 'open' (string expected, got table)"},
}
check.rows("bad", bad, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "bad handle case " .. i .. ": " .. m)
end)

-- A light userdata is never taken for a handle, even when the metatable of light userdata is
-- the handle metatable. (The debug library's hook table is a light-userdata key in the
-- registry once a hook has been set.)
debug.sethook(function() end, "c")
debug.sethook()
local light
for k in pairs(debug.getregistry()) do
  if type(k) == "userdata" and debug.getfenv(k) == nil then light = k end  -- a light userdata has no environment
end
assert(light, "a light userdata key in the registry")
debug.setmetatable(light, getmetatable(io.stdout))
assert(io.type(light) == nil, "io.type of a light userdata")
for _, method in ipairs({"read", "write", "close", "seek"}) do
  local m = errorOf(io.stdout[method], light)
  assert(m == "bad argument #1 to '?' (FILE* expected, got userdata)", "light userdata to " .. method .. ": " .. m)
end
debug.setmetatable(light, nil)

-- The standard streams refuse to close and stay usable.
local r1, r2 = io.stdout:close()
assert(r1 == nil and r2 == "cannot close standard file", "stdout refuses: " .. tostring(r2))
assert(select('#', io.stderr:close()) == 2, "the refusing closer gives two results")
assert(io.type(io.stdout) == "file", "stdout is still open")
assert(io.stderr:write("") == true, "stderr still writes")

-- io.close() without an argument closes the default output, which refuses for stdout.
r1, r2 = io.close()
assert(r1 == nil and r2 == "cannot close standard file", "io.close() on stdout")

-- Open modes reach the C runtime unexamined; "r+" and "a" work on an existing file.
f = assert(io.open(name, "w")); f:write("abc"); f:close()
f = assert(io.open(name, "a")); f:write("def"); f:close()
f = assert(io.open(name, "r+")); f:write("X"); f:close()
f = assert(io.open(name)); assert(f:read("*a") == "Xbcdef", "modes w, a, r+"); f:close()

-- Reading from a handle opened only for writing reports the stream error as three results.
f = assert(io.open(name, "w"))
local v, m, e = f:read("*l")
assert(v == nil and m == "Bad file descriptor" and e == 9, "read error: " .. tostring(m) .. " " .. tostring(e))
f:close()
f = assert(io.open(name, "r"))
v, m, e = f:write("x")
-- The write fails in the C library's buffer or at the flush; either reports an error number.
if v == nil then assert(m == "Bad file descriptor" and e == 9, "write error: " .. tostring(m)) end
f:close()

-- The collector closes a dropped handle; standard handles survive collection.
f = assert(io.open(name, "w"))
f:write("written before collection")
f = nil
collectgarbage()
collectgarbage()
f = assert(io.open(name))
assert(f:read("*a") == "written before collection", "the finalizer flushed and closed the file")
f:close()

-- io.tmpfile gives an open handle for reading and writing.
f = assert(io.tmpfile())
assert(io.type(f) == "file", "tmpfile handle")
f:write("temp", 1, "\n")
assert(f:seek("set") == 0, "rewind the temporary file")
assert(f:read("*l") == "temp1", "tmpfile round trip")
f:close()

assert(os.remove(name), "scratch file removed")

-- Which closer applies is told by the handle's environment: one for the standard streams, the
-- IO environment (also holding the default files) for every other handle and io function, and
-- the pipe environment of io.popen.
local stdenv = debug.getfenv(io.stdout)
assert(debug.getfenv(io.stdin) == stdenv and debug.getfenv(io.stderr) == stdenv, "one standard environment")
local ioenv = debug.getfenv(io.open)
for _, fname in ipairs({"close", "flush", "input", "lines", "open", "output", "read", "tmpfile", "type", "write"}) do
  assert(debug.getfenv(io[fname]) == ioenv, "io." .. fname .. " has the IO environment")
end
assert(ioenv[1] == io.input() and ioenv[2] == io.output(), "the default files live in the IO environment")
local pipeenv = debug.getfenv(io.popen)
assert(pipeenv ~= ioenv and pipeenv ~= stdenv, "io.popen has its own environment")
local tf = assert(io.tmpfile())
local pf = assert(io.popen("true"))
assert(debug.getfenv(tf) == ioenv and debug.getfenv(pf) == pipeenv, "handles inherit their opener's environment")
for _, env in ipairs({stdenv, ioenv, pipeenv}) do
  assert(type(rawget(env, "__close")) == "function", "each environment has a closer")
end
assert(stdenv.__close ~= ioenv.__close and ioenv.__close ~= pipeenv.__close, "three closers")
tf:close()
pf:close()
