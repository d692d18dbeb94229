-- Numeric and generic for loops: counts, steps, float steps, coercion of numeric strings, the
-- loop errors, fresh locals per iteration, and iterator protocols.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function id(x) return x end
local function collect(a, b, c)
  local out = {}
  if c then
    for i = a, b, c do out[#out + 1] = i end
  else
    for i = a, b do out[#out + 1] = i end
  end
  return table.concat(out, ",")
end

local cases = {
  {"1..3", collect(1, 3), "1,2,3"},
  {"empty", collect(3, 1), ""},
  {"single", collect(5, 5), "5"},
  {"step 2", collect(1, 6, 2), "1,3,5"},
  {"negative step", collect(3, 1, -1), "3,2,1"},
  {"negative step empty", collect(1, 3, -1), ""},
  {"float step", collect(0, 1, 0.25), "0,0.25,0.5,0.75,1"},
  {"float bounds", collect(0.5, 2.5), "0.5,1.5,2.5"},
  {"string start", collect("1", 3), "1,2,3"},
  {"string limit and step", collect(10, "4", "-3"), "10,7,4"},
  -- The loop starts from start - step: an infinite step makes the first index NaN.
  {"infinite step", collect(1, 3, math.huge), ""},
}
check.rows("cases", cases, function(c)
  assert(c[2] == c[3], c[1] .. ": got '" .. c[2] .. "'")
end)

-- A string start gives a numeric loop variable.
for i = "1", 3 do assert(type(i) == "number", "coerced loop variable is a number") end

-- Assigning to the loop variable does not change the iteration.
local n = 0
for i = 1, 5 do
  n = n + 1
  i = i * 10
end
assert(n == 5, "assignment to the loop variable: " .. n)

-- The loop errors, tested in the order start, limit, step.
fails("bad limit", function() for i = 1, "x" do end end, "'for' limit must be a number")
fails("bad start", function() for i = {}, 1 do end end, "'for' initial value must be a number")
fails("nil step", function() for i = 1, 2, nil do end end, "'for' step must be a number")
fails("all bad: start first", function() for i = nil, nil, nil do end end, "'for' initial value must be a number")
fails("limit before step", function() for i = 1, nil, {} do end end, "'for' limit must be a number")

-- Each iteration has a fresh local, captured separately by closures.
local fs = {}
for i = 1, 3 do fs[i] = function() return i end end
assert(fs[1]() == 1 and fs[2]() == 2 and fs[3]() == 3, "numeric loop closures")
local gs = {}
for k, v in ipairs({"a", "b"}) do gs[k] = function() return v end end
assert(gs[1]() == "a" and gs[2]() == "b", "generic loop closures")

-- Generic for with a stateless iterator, a closure iterator, and extra results.
local function range(limit, i)
  i = i + 1
  if i <= limit then return i, i * i end
end
local sum = 0
for i, sq in range, 4, 0 do sum = sum + sq end
assert(sum == 30, "stateless iterator: " .. sum)

local function countdown(k)
  return function()
    if k > 0 then k = k - 1; return k end
  end
end
local seen = {}
for v in countdown(3) do seen[#seen + 1] = v end
assert(table.concat(seen, ",") == "2,1,0", "closure iterator")

local keys = 0
for k, v in pairs({a = 1, b = 2, 10, 20}) do keys = keys + 1 end
assert(keys == 4, "pairs visits every key")

-- A callable table works as an iterator.
local it = setmetatable({}, {__call = function(self, s, c)
  if c < s then return c + 1 end
end})
local last
for v in it, 3, 0 do last = v end
assert(last == 3, "callable iterator")

-- Calling a non-function iterator is an error.
fails("number as iterator", function() for x in 5 do end end, "attempt to call a number value")

-- break leaves the innermost loop; nested loops keep their own counters.
local pairs_seen = 0
for i = 1, 10 do
  for j = 1, 10 do
    if j > i then break end
    pairs_seen = pairs_seen + 1
  end
end
assert(pairs_seen == 55, "nested loops with break: " .. pairs_seen)

-- Long loops run in constant stack.
local total = 0
for i = 1, 100000 do total = total + i end
assert(total == 5000050000, "long loop")
