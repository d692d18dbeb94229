-- Script handlers of arithmetic and bitwise events as seen from inside and around them: results
-- (none, several, through a tail call), the register that receives them, yields refused across
-- them, "C stack overflow" for runaway recursion through them, their frames in tracebacks and
-- hooks, errors, stack growth and collections inside them.
local check = dofile("../fixtures/check.lua")

local V = {}
local function new(x) return setmetatable({x = x}, V) end
V.__add = function(a, b) return new(a.x + (type(b) == "table" and b.x or b)) end
V.__sub = function(a, b) return new(a.x - b.x), "extra", "values" end
V.__mul = function() end
V.__div = function(a, b) return rawequal(a, b) end
V.__unm = function(a) return new(-a.x) end
V.__shl = function(a, n) return new(a.x * 2 ^ n) end
local function tail(a, b) return a.x * 10 + b end
V.__mod = function(a, b) return tail(a, b) end

local a, b = new(3), new(4)
check.rows("results", {
  {"add", function() return (a + b).x end, 7},
  {"add with a number", function() return (a + 1).x end, 4},
  {"first of several results", function() return (b - a).x end, 1},
  {"no result is nil", function() return a * b end, nil},
  {"both operands", function() return a / a end, true},
  {"unary", function() return (-a).x end, -3},
  {"bitwise", function() return (a << 2).x end, 12},
  {"through a tail call", function() return a % 5 end, 35},
  {"nested in an expression", function() return ((a + b) + (a + 1)).x + 1 end, 12},
}, function(c) assert(c[2]() == c[3], c[1]) end)

-- The result lands in the right register and leaves the others alone.
do
  local p, q, r = 1, a + b, 3
  assert(p == 1 and q.x == 7 and r == 3, "registers around the result")
end

-- A handler called as a step of a loop, with locals kept across the calls.
do
  local sum = new(0)
  for i = 1, 100 do sum = sum + i end
  assert(sum.x == 5050, "handler in a loop")
end

-- A yield inside a handler crosses the boundary it had when called from native code.
do
  local Y = setmetatable({}, {__add = function() coroutine.yield(1) return 2 end})
  local co = coroutine.create(function() return Y + 1 end)
  local ok, msg = coroutine.resume(co)
  assert(not ok and msg:find("attempt to yield across metamethod/C%-call boundary"), tostring(msg))
end

-- Runaway recursion through handlers stops at the native nesting limit.
do
  local R = {}
  R.__add = function(x, y) return x + y end
  local r = setmetatable({}, R)
  check.fails("recursion", function() return r + 1 end, "C stack overflow")
  -- The limit is counted again after the error: a shallow call works afterwards.
  local depth = 0
  local S = {}
  S.__add = function(x, n) depth = depth + 1 if n == 0 then return 0 end return x + (n - 1) end
  assert(setmetatable({}, S) + 150 == 0 and depth == 151, "deep but bounded recursion")
end

-- Errors inside a handler: the message, and the handler's frame in the traceback.
do
  local E = setmetatable({}, {__add = function() error("inside handler") end})
  local msg = check.errorOf(function() return E + 1 end)
  assert(msg == "inside handler", msg)
  local trace
  xpcall(function() return E + 1 end, function(m) trace = debug.traceback(m) end)
  check.has("traceback", trace, "in function <")
  assert(select(2, trace:gsub("arithmetic_frames.lua:%d+:", "")) >= 3, trace)
end

-- Call and return hooks see the handler's frame.
do
  local events = {}
  local function hook(event) events[#events + 1] = event end
  local function run() return a + b end
  debug.sethook(hook, "cr")
  run()
  debug.sethook()
  assert(table.concat(events, " ") == "return call call call return call call return return tail return return call",
    table.concat(events, " "))
end

-- Stack growth and a full collection inside a handler.
do
  local G = {}
  G.__add = function(x, n)
    local function deep(k) if k == 0 then collectgarbage() return 0 end return 1 + deep(k - 1) end
    return deep(n)
  end
  local g = setmetatable({}, G)
  local before = {1, 2, 3}
  local r = g + 500
  assert(r == 500 and before[3] == 3, "stack growth in a handler")
end
