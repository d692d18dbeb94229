-- error, assert, pcall and xpcall: positions, levels, values that are not strings.
local check = dofile("../fixtures/check.lua")
local function run(source, name)
  local f = assert(loadstring(source, name or "=t"))
  return pcall(f)
end

local cases = {
  -- {label, source, expected error value}
  {"level 0 adds nothing", "error('x', 0)", "x"},
  {"level 1 is the caller of error", "\n\nerror('x')", "t:3: x"},
  {"number message gets the position", "error(42)", "t:1: 42"},
  {"level 2 is the caller's caller", "local function f() error('deep', 2) end\n\nf()", "t:3: deep"},
  {"level beyond the stack adds nothing", "error('far', 50)", "far"},
  {"assert(false)", "\nassert(false)", "t:2: assertion failed!"},
  {"assert(nil, message)", "assert(nil, 'custom')", "t:1: custom"},
  {"assert with number message", "assert(false, 12)", "t:1: 12"},
  {"assert() needs a value", "assert()", "t:1: bad argument #1 to 'assert' (value expected)"},
  {"assert with table message", "assert(false, {})",
   "t:1: bad argument #2 to 'assert' (string expected, got table)"},
  {"error level must be a number", "error('x', 'y')",
   "t:1: bad argument #2 to 'error' (number expected, got string)"},
}
check.rows("cases", cases, function(c)
  local ok, msg = run(c[2])
  assert(not ok, c[1] .. ": no error")
  assert(msg == c[3], c[1] .. ": got " .. tostring(msg))
end)

-- Values that are not strings pass unchanged.
local t = {}
local ok, v = pcall(error, t)
assert(not ok and v == t, "error({}) raises the table itself")
ok, v = pcall(error)
assert(not ok and v == nil, "error() raises nil")
ok, v = pcall(error, true, 1)
assert(not ok and v == true, "error(true) raises true")

-- assert passes all its arguments through.
local a, b, c = assert(1, 2, 3)
assert(a == 1 and b == 2 and c == 3, "assert(1, 2, 3)")
assert(select('#', assert(true, nil, nil)) == 3, "assert keeps trailing nils")

-- pcall
local r = {pcall(function(...) return select('#', ...), ... end, 'p', nil)}
assert(r[1] == true and r[2] == 2 and r[3] == 'p' and r[4] == nil, "pcall passes arguments and results")
ok, v = pcall(function() pcall() end)
assert(not ok and v:find("bad argument #1 to 'pcall' (value expected)", 1, true), "pcall(): " .. tostring(v))
ok, v = pcall(nil)
assert(not ok and v == "attempt to call a nil value", "pcall(nil): " .. tostring(v))
assert(select('#', pcall(function() end)) == 1, "pcall of a function without results")

-- xpcall: the handler replaces the error value; no arguments are passed to f.
local got
r = {xpcall(function(...) got = select('#', ...) error('e', 0) end, function(m) return 'handled ' .. m end)}
assert(r[1] == false and r[2] == 'handled e' and got == 0, "xpcall with a handler: " .. tostring(r[2]))
r = {xpcall(function() return 1, 2 end, print)}
assert(r[1] == true and r[2] == 1 and r[3] == 2, "xpcall success")
ok, v = pcall(function() xpcall(function() end) end)
assert(not ok and v:find("bad argument #2 to 'xpcall' (value expected)", 1, true), "xpcall without handler: " .. tostring(v))
r = {xpcall(error, function(m) return type(m) end)}
assert(r[1] == false and r[2] == 'nil', "xpcall of error with no message")
-- Errors inside the handler are reported as an error in error handling.
r = {xpcall(function() error('first') end, function() error('second') end)}
assert(r[1] == false, "handler failure")

-- Nested protected calls unwind to the innermost one.
local depth = 0
local function nest(n)
  if n == 0 then error('bottom', 0) end
  local ok, msg = pcall(nest, n - 1)
  depth = depth + 1
  error(msg, 0)
end
ok, v = pcall(nest, 10)
assert(not ok and v == 'bottom' and depth == 10, "nested pcall")
