-- Position prefixes of run-time errors: the shortened chunk name and the current line for an
-- error raised by a script instruction, nothing for one raised inside a native function.
local check = dofile("../fixtures/check.lua")

local function message(src, chunkname)
  local f = assert(loadstring(src, chunkname))
  local ok, msg = pcall(f)
  assert(not ok, "no error for " .. src)
  return msg
end

local long_name = "@" .. string.rep("d", 40) .. "/" .. string.rep("f", 30) .. ".lua"
local cases = {
  -- chunk loaded from a one-line string: the bracketed short name
  {"string chunk", "local x; x = x + 1", nil,
   [[[string "local x; x = x + 1"]:1: attempt to perform arithmetic on local 'x' (a nil value)]]},
  -- a string chunk of several lines shows its first line and three dots
  {"two-line string chunk", "local x\nx = x .. 'a'", nil,
   [[[string "local x..."]:2: attempt to concatenate local 'x' (a nil value)]]},
  {"file chunk", "local t\n\nreturn t[1]", "@dir/game.lua", "dir/game.lua:3: attempt to index local 't' (a nil value)"},
  {"long file name keeps its end", "nothing()", long_name,
   "..." .. long_name:sub(-52) .. ":1: attempt to call global 'nothing' (a nil value)"},
  {"literal chunk name", "local a = {} < {}", "=custom", "custom:1: attempt to compare two table values"},
  -- raised inside native functions: no position of their own
  {"rawset with a nil key", "rawset({}, nil, 1)", "=t", "table index is nil"},
  {"error without position", "error('plain', 0)", "=t", "plain"},
  -- error() adds the position of the calling script function
  {"error with position", "\nerror('here')", "=t", "t:2: here"},
}
check.rows("cases", cases, function(c)
  local got = message(c[2], c[3])
  assert(got == c[4], c[1] .. ": got '" .. tostring(got) .. "'")
end)

-- A native function called by a script: its argument errors carry the caller's position.
local ok, msg = pcall(assert(loadstring("\n\nstring.rep()", "=lib")))
assert(not ok and msg == "lib:3: bad argument #1 to 'rep' (string expected, got no value)", "native argument error: " .. tostring(msg))

-- Non-string error values travel unchanged.
local t = {}
local ok2, v = pcall(error, t)
assert(not ok2 and v == t, "table error value")
local ok3, v3 = pcall(error)
assert(not ok3 and v3 == nil, "nil error value")

-- Errors raised in a function called from another keep the line of the failing instruction.
local f = assert(loadstring("local function inner(t)\n  return t.k\nend\nlocal function outer()\n  return inner(nil) .. ''\nend\nouter()", "=nest"))
local ok4, m4 = pcall(f)
assert(not ok4 and m4 == "nest:2: attempt to index local 't' (a nil value)", "nested: " .. tostring(m4))

print("ok")
-- expect: ok
