-- Closures and upvalues: sharing one upvalue per variable, closing at block end, break and
-- return, upvalues of upvalues, recursion through an upvalue, and tail calls that close.

-- Two closures over one local share it, before and after the block ends.
local get, set
do
  local v = 1
  get = function() return v end
  set = function(x) v = x end
  set(2)
  assert(v == 2 and get() == 2, "shared while open")
end
set(3)
assert(get() == 3, "shared after closing")

-- A counter factory: each call makes a new variable.
local function counter()
  local n = 0
  return function() n = n + 1; return n end
end
local c1, c2 = counter(), counter()
c1(); c1()
assert(c1() == 3 and c2() == 1, "independent counters")

-- Upvalue of an upvalue (three levels).
local function outer()
  local x = 10
  return function()
    return function() x = x + 1; return x end
  end
end
local inner = outer()()
assert(inner() == 11 and inner() == 12, "nested upvalues")

-- Loops: a fresh variable per iteration, closed by the loop's back jump and by break.
local fs = {}
local i = 1
while true do
  local j = i
  fs[i] = function() return j end
  if i == 3 then break end
  i = i + 1
end
assert(fs[1]() == 1 and fs[2]() == 2 and fs[3]() == 3, "while loop closures")
local rs = {}
repeat
  local k = #rs + 1
  rs[k] = function() k = k * 2; return k end
until k >= 2
assert(rs[1]() == 2 and rs[2]() == 4 and rs[1]() == 4, "repeat loop closures")

-- Closures capture parameters; the function returns while they stay alive.
local function adder(a) return function(b) return a + b end end
assert(adder(3)(4) == 7, "captured parameter")

-- Recursive local function through its own upvalue.
local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
assert(fact(10) == 3628800, "recursive local function")

-- A tail call closes the caller's upvalues before its frame is reused.
local function make_and_tail(v)
  local captured = function() return v end
  v = v + 1
  return (function(f) return f end)(captured)
end
local f1 = make_and_tail(1)
local f2 = make_and_tail(10)
assert(f1() == 2 and f2() == 11, "closed by tail call")

local function tail_keep(n, keep)
  if n == 0 then return keep end
  local mine = n
  return tail_keep(n - 1, keep or function() return mine end)
end
local kept = tail_keep(50)
assert(kept() == 50, "upvalue closed before the tail call reused the frame")

-- Closing in the middle of a function (a block inside a loop body with locals after it).
local list = {}
for n = 1, 3 do
  do
    local sq = n * n
    list[#list + 1] = function() return sq end
  end
  local after = n  -- reuses the register the closed local had
  assert(after == n, "register reuse")
end
assert(list[1]() == 1 and list[2]() == 4 and list[3]() == 9, "closed at block end")

-- Upvalues survive a collection.
local keep = counter()
keep()
collectgarbage()
assert(keep() == 2, "upvalue after collection")

-- do ... end as an expression is a function without parameters.
local x = 5
local g = do return x * 2 end
assert(g() == 10, "do-expression closure")
