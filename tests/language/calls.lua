-- Calls and returns between script functions: results adjusted to what the caller wants,
-- tail calls in constant stack, deep non-tail recursion, and calls of non-functions.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function three() return 1, 2, 3 end
local function none() end

local x, y, z, w = three()
assert(x == 1 and y == 2 and z == 3 and w == nil, "results padded with nil")
assert(select("#", none()) == 0, "no results")
assert(select("#", (three())) == 1, "parentheses keep one result")
local t = {three(), three()}
assert(#t == 4, "only the last call in a constructor expands: " .. #t)

-- Recursion.
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
assert(fib(20) == 6765, "recursive fib")

-- Tail calls do not grow the frames: a million of them run fine.
local function loop(n, acc)
  if n == 0 then return acc end
  return loop(n - 1, acc + 1)
end
assert(loop(1000000, 0) == 1000000, "deep tail recursion")

-- Mutual tail recursion through different functions and argument counts.
local is_even, is_odd
function is_even(n, ...) if n == 0 then return true, ... end return is_odd(n - 1) end
function is_odd(n) if n == 0 then return false end return is_even(n - 1, "extra") end
assert(is_even(100001) == false and is_odd(77777) == true, "mutual tail calls")
local r1, r2 = is_even(0, "x")
assert(r1 == true and r2 == "x", "results of the last function")
local r3, r4 = is_even(2)
assert(r3 == true and r4 == "extra", "tail call into a vararg function")

-- A tail call to a native function returns its results.
local function tail_native(s) return string.byte(s, 1, -1) end
assert(select("#", tail_native("abcd")) == 4, "tail call to a native function")

-- Tail calls still report in tracebacks as lost frames, and errors inside them have positions.
local function bad() local q = nil; return q.x end
local function via_tail() return bad() end
local ok, err = pcall(via_tail)
assert(not ok and string.find(err, "attempt to index local 'q' (a nil value)", 1, true), "error after tail call: " .. tostring(err))

-- Deep non-tail recursion ends with "stack overflow", and the state stays usable.
local function deep(n) return 1 + deep(n + 1) end
fails("unbounded recursion", function() return deep(1) end, "stack overflow")
assert(fib(10) == 55, "usable after a stack overflow")

-- Calls of values that are not functions.
fails("call a number", function() local v = 1; v() end, "attempt to call local 'v' (a number value)")
fails("call nil global", function() undefined_function() end, "attempt to call global 'undefined_function' (a nil value)")
fails("call nil field", function() local s = {}; s.method() end, "attempt to call field 'method' (a nil value)")
fails("call nil method", function() local s = {}; s:method() end, "attempt to call method 'method' (a nil value)")

-- Methods receive the object.
local obj = {n = 5}
function obj:get(k) return self.n + k end
assert(obj:get(1) == 6, "method call")

-- Many results survive a stack reallocation in the callee.
local function grow(n) if n == 0 then return end local a = {} return n, grow(n - 1) end
assert(select("#", grow(150)) == 150, "results of nested calls")
