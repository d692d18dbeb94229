-- Equality and ordering: numbers, strings in locale order with embedded NUL bytes, identity of
-- other values, and the comparison errors.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function id(x) return x end
local t, u = {}, {}
local f = function() end
local nan = id(0 / 0)
local cases = {
  {"1 < 2", id(1) < id(2), true},
  {"2 <= 2", id(2) <= id(2), true},
  {"3 > 2", id(3) > id(2), true},
  {"2 >= 3", id(2) >= id(3), false},
  {"-0 == 0", id(-0) == id(0), true},
  {"nan ~= nan", nan ~= nan, true},
  {"nan < 1", nan < 1, false},
  {"nan >= 1", nan >= 1, false},
  {"'a' < 'b'", id("a") < id("b"), true},
  {"'a' < 'ab'", id("a") < id("ab"), true},
  {"'ab' <= 'ab'", id("ab") <= id("ab"), true},
  {"'b' > 'abc'", id("b") > id("abc"), true},
  {"'' < 'a'", id("") < id("a"), true},
  {"'10' < '9' (strings)", id("10") < id("9"), true},
  {"NUL then a < NUL then b", id("x\0a") < id("x\0b"), true},
  {"NUL then b > NUL then a", id("x\0b") > id("x\0a"), true},
  {"prefix before NUL", id("x") < id("x\0"), true},
  {"NUL string equal", id("x\0y") <= id("x\0y") and not (id("x\0y") < id("x\0y")), true},
  {"longer after NUL", id("a\0\0") > id("a\0"), true},
  {"1 == '1' is false", id(1) == id("1"), false},
  {"1 ~= '1'", id(1) ~= id("1"), true},
  {"table identity", t == t, true},
  {"different tables", t == u, false},
  {"function identity", f == f, true},
  {"true == true", id(true) == id(true), true},
  {"true ~= false", id(true) ~= id(false), true},
  {"nil == false is false", id(nil) == id(false), false},
  {"nil == nil", id(nil) == id(nil), true},
  {"interned strings", id("ab") == "a" .. id("b"), true},
  {"!= operator", id(1) != id(2), true},
}
check.rows("cases", cases, function(c)
  assert(c[2] == c[3], c[1] .. ": got " .. tostring(c[2]))
end)

-- Ordering of different types or of unordered types is an error.
fails("number < string", function() return 1 < "2" end, "attempt to compare number with string")
fails("string <= number", function() return "2" <= 1 end, "attempt to compare string with number")
fails("two tables", function() return {} < {} end, "attempt to compare two table values")
fails("nil < number", function() return nil < 1 end, "attempt to compare nil with number")
fails("booleans", function() return true >= false end, "attempt to compare two boolean values")
fails("string < thread", function() return "a" < coroutine.create(f) end, "attempt to compare string with thread")
fails("functions", function() return f > f end, "attempt to compare two function values")

-- Comparisons drive conditional jumps in both directions.
local n = 0
for i = 1, 10 do
  if i < 5 then n = n + 1 elseif i >= 8 then n = n + 100 end
  if not (i ~= 3) then n = n + 1000 end
end
assert(n == 1304, "conditional jumps: " .. n)
