-- The frame vector overflowing at a call of a native function from script: the same "stack
-- overflow" error as at a script call, positioned at the calling line, and calls of both kinds
-- work afterwards. Each level of the recursion calls a native function before it recurses, so
-- the level whose frame is the last one fails at the native call.

local check = dofile("../fixtures/check.lua")

local native_line = debug.getinfo(1, "l").currentline + 3
local function recurse(n)
  -- The native call comes first in each level.
  local t = type(n)
  return recurse(n + 1) + #t
end

local ok, err = pcall(recurse, 1)
assert(not ok, "the recursion overflows")
local line = tonumber(string.match(err, "native_call_overflow%.lua:(%d+): stack overflow$"))
assert(line == native_line, "positioned at the native call: " .. tostring(err))
check.same("calls after the overflow", check.pack(type(1), select("#", 1, 2), recurse ~= nil), {"number", 2, true})

-- The same through a method call on a string (the string library's method lookup).
local function recurseMethod(s)
  local n = s:len()
  return recurseMethod(s) + n
end
ok, err = pcall(recurseMethod, "abc")
assert(not ok and string.find(err, ":%d+: stack overflow$"), "method recursion overflows: " .. tostring(err))
check.same("methods after the overflow", check.pack(("abc"):upper()), {"ABC"})
