-- Writing values, seeking, buffering modes and flushing.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

local name = os.tmpname()

-- Writes the values to a fresh file; returns the write results and the file's contents.
local function written(...)
  local f = assert(io.open(name, "wb"))
  local r = {f:write(...)}
  f:close()
  f = assert(io.open(name, "rb"))
  local text = f:read("*a")
  f:close()
  return text, r
end

local cases = {
  {{1/3}, "0.33333333333333"},
  {{1, 2.5, -0, 1e100, 2^53}, "12.5-01e+1009.007199254741e+15"},
  {{"a", "", "b\0c"}, "ab\0c"},
  {{"10", 10}, "1010"},
  {{}, ""},
}
check.rows("cases", cases, function(case, i)
  local text, r = written(unpack(case[1]))
  assert(text == case[2], "write case " .. i .. ": " .. string.format("%q", text))
  assert(#r == 1 and r[1] == true, "write returns true only (not the handle), case " .. i)
end)

-- Values that are neither strings nor numbers are argument errors; the method's self is not
-- counted, io.write counts from 1.
local f = assert(io.open(name, "w"))
local bad = {
  {function() return f:write({}) end, "bad argument #1 to 'write' (string expected, got table)"},
  {function() return f:write("a", nil) end, "bad argument #2 to 'write' (string expected, got nil)"},
  {function() return io.write(true) end, "bad argument #1 to 'write' (string expected, got boolean)"},
}
check.rows("bad", bad, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "bad write " .. i .. ": " .. m)
end)
f:close()

-- seek: default "cur" and offset 0; the position as a number; the size from "end".
f = assert(io.open(name, "wb"))
f:write("0123456789")
assert(f:seek() == 10, "seek() gives the position")
assert(f:seek("set", 2) == 2, "seek set")
assert(f:seek("cur", 3) == 5, "seek cur")
assert(f:seek("end") == 10, "seek end gives the size")
assert(f:seek("end", -4) == 6, "seek end with a negative offset")
f:write("X")
f:close()
f = assert(io.open(name, "rb"))
assert(f:read("*a") == "012345X789", "write after seek")
local r, m, e = f:seek("set", -1)
assert(r == nil and m == "Invalid argument" and e == 22, "seek before the start: " .. tostring(m))
local bad_seek = {
  {function() return f:seek("bogus") end, "bad argument #1 to 'seek' (invalid option 'bogus')"},
  {function() return f:seek("set", "x") end, "bad argument #2 to 'seek' (number expected, got string)"},
  {function() return f:setvbuf("bogus") end, "bad argument #1 to 'setvbuf' (invalid option 'bogus')"},
  {function() return f:setvbuf() end, "bad argument #1 to 'setvbuf' (string expected, got no value)"},
}
check.rows("bad_seek", bad_seek, function(case, i)
  local msg = errorOf(case[1])
  assert(msg == case[2], "bad seek/setvbuf " .. i .. ": " .. msg)
end)
f:close()

-- setvbuf modes return true; with "no" buffering each write reaches the file at once. (The
-- mode is set before any other operation on the stream, as the C library requires.)
for _, mode in ipairs({"full", "line", "no"}) do
  f = assert(io.open(name, "wb"))
  assert(f:setvbuf(mode, 4096) == true, "setvbuf " .. mode)
  f:close()
end
f = assert(io.open(name, "wb"))
assert(f:setvbuf("no") == true, "setvbuf no")
f:write("unbuffered")
local reader = assert(io.open(name, "rb"))
assert(reader:read("*a") == "unbuffered", "an unbuffered write is visible at once")
reader:close()
f:close()

-- A file is fully buffered: a short write waits for flush.
f = assert(io.open(name, "wb"))
f:write("buffered")
reader = assert(io.open(name, "rb"))
assert(reader:read("*a") == "", "a buffered write waits")
assert(f:flush() == true, "flush returns true")
assert(reader:read("*a") == "buffered", "flush makes it visible")
reader:close()
f:close()

-- io.flush flushes the default output.
assert(io.flush() == true, "io.flush")

assert(os.remove(name))
