-- wrap: the function form of a coroutine and how it raises errors.
local gen = coroutine.wrap(function(a)
  local b = coroutine.yield(a * 2)
  local c = coroutine.yield(b + 1)
  return "end " .. c
end)
assert(type(gen) == "function", "wrap gives a function")
assert(gen(5) == 10, "first value")
assert(gen(7) == 8, "second value")
assert(gen("z") == "end z", "returned value")
local ok, msg = pcall(gen)
assert(not ok and msg:find("cannot resume dead coroutine", 1, true), "calling a dead wrap: " .. tostring(msg))

-- A string error gets the position of the wrap's caller in front.
local failing = coroutine.wrap(function() error("in.lua:5: boom", 0) end)
local caller = assert(loadstring("local f = ...\n\n\n\n\n\n\n\n\nf()", "=caller"))
ok, msg = pcall(caller, failing)
assert(not ok and msg == "caller:10: in.lua:5: boom", "string error: " .. tostring(msg))

local value = {}
local tfail = coroutine.wrap(function() error(value) end)
ok, msg = pcall(tfail)
assert(not ok and msg == value, "a table error passes unchanged")

local nfail = coroutine.wrap(function() error(7, 0) end)
ok, msg = pcall(assert(loadstring("local f = ... f()", "=num")), nfail)
assert(not ok and msg == "num:1: 7", "a number error gets the position too: " .. tostring(msg))

-- Wrapped coroutines as iterators.
local function range(n)
  return coroutine.wrap(function()
    for i = 1, n do coroutine.yield(i) end
  end)
end
local total = 0
for i in range(10) do total = total + i end
assert(total == 55, "wrap as an iterator: " .. total)

-- Nested wraps.
local outer = coroutine.wrap(function()
  local inner = coroutine.wrap(function() coroutine.yield("in1") coroutine.yield("in2") end)
  coroutine.yield(inner())
  coroutine.yield(inner())
end)
assert(outer() == "in1" and outer() == "in2", "nested wraps")

-- Resuming ever deeper nested coroutines stops at the native call depth limit.
local function nest(n)
  local co = coroutine.wrap(function() return nest(n + 1) end)
  return co()
end
ok, msg = pcall(nest, 0)
assert(not ok and tostring(msg):find("C stack overflow", 1, true), "deep nesting: " .. tostring(msg))
