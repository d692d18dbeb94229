-- Variable arguments: counting, expansion in calls, tables and returns, adjustment to fixed
-- counts, and fixed parameters before the extra arguments.

local function count(...) return select("#", ...) end
local function pass(...) return ... end
local function second(a, ...) local x, y = ... ; return y end

assert(count() == 0, "no arguments")
assert(count(nil) == 1, "one nil")
assert(count(nil, nil, nil) == 3, "trailing nils count")
assert(count(pass(1, 2, 3)) == 3, "all results of a vararg return")
assert(count(pass(1, 2, 3), 4) == 2, "a call not in last position gives one value")
assert(count(pass()) == 0, "empty vararg return")
assert(second(1, 2, 3) == 3, "fixed parameter then extras")
assert(second(1) == nil, "missing extras are nil")

local function pack(...) return {...} end
local t = pack(1, nil, 3)
assert(t[1] == 1 and t[2] == nil and t[3] == 3, "table from varargs")
assert(#pack(pass(4, 5, 6)) == 3, "table constructor takes all results")

local function fixed(a, b, c) return a, b, c end
local a, b, c = fixed(pass(7))
assert(a == 7 and b == nil and c == nil, "too few arguments are nil")
a, b = pass(1, 2, 3)
assert(a == 1 and b == 2, "extra results dropped")

-- The fixed arguments moved above the extras: locals and varargs do not overlap.
local function shuffle(x, y, ...)
  local p, q, r = ...
  x, y = y, x
  return x, y, p, q, r, select("#", ...)
end
local r = {shuffle(1, 2, 3, 4, 5)}
assert(table.concat(r, ",") == "2,1,3,4,5,3", "fixed and extra arguments: " .. table.concat(r, ","))

-- Many arguments grow the stack.
local many = {}
for i = 1, 300 do many[i] = i end
assert(count(unpack(many)) == 300, "300 arguments")
local sum = 0
local function add(...)
  for _, v in ipairs({...}) do sum = sum + v end
  return select("#", ...)
end
assert(add(unpack(many)) == 300 and sum == 45150, "300 varargs summed")
assert(select(300, pass(unpack(many))) == 300, "last of 300 results")

-- ... inside a nested expression yields one value.
local function firstplus(...) return (...) + 1 end
assert(firstplus(1, 2) == 2, "parenthesised vararg")

-- select with a negative index.
assert(select(-1, 1, 2, 3) == 3, "select -1")
