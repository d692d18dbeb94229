-- table.sort: default order with lua_lessthan (and so __lt), comparison functions, larger
-- inputs checked against a simple reference, and the errors of inconsistent orders.

local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function sorted(t, less)
  less = less or function(a, b) return a < b end
  for i = 2, #t do
    if less(t[i], t[i - 1]) then return false end
  end
  return true
end

local t = {3, 1, 2}
table.sort(t)
assert(t[1] == 1 and t[2] == 2 and t[3] == 3, "sort three")

t = {5, 2, 8, 1, 9, 3}
table.sort(t, function(a, b) return a > b end)
assert(table.concat(t, ",") == "9,8,5,3,2,1", "sort descending: " .. table.concat(t, ","))

t = {"pear", "apple", "fig", "banana"}
table.sort(t)
assert(table.concat(t, ",") == "apple,banana,fig,pear", "sort strings")

t = {}
table.sort(t)
t = {1}
table.sort(t)
assert(t[1] == 1, "sort one element")
t = {2, 1}
table.sort(t, nil)
assert(t[1] == 1 and t[2] == 2, "explicit nil comparison")

-- Many sizes and orders, with duplicates, against the sortedness check; the multiset is kept.
local seed = 7
local function nextValue(range)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % range
end
for _, n in ipairs({2, 3, 4, 5, 7, 10, 31, 100, 1000, 5000}) do
  for _, range in ipairs({3, n * 10}) do
    local input, count = {}, {}
    for i = 1, n do
      local v = nextValue(range)
      input[i] = v
      count[v] = (count[v] or 0) + 1
    end
    table.sort(input)
    assert(#input == n and sorted(input), "random sort n=" .. n .. " range=" .. range)
    for i = 1, n do count[input[i]] = count[input[i]] - 1 end
    for v, c in pairs(count) do assert(c == 0, "sort lost or duplicated " .. v) end
  end
  local asc, desc = {}, {}
  for i = 1, n do asc[i] = i; desc[i] = n - i + 1 end
  table.sort(asc); table.sort(desc)
  assert(sorted(asc) and sorted(desc), "presorted n=" .. n)
end

-- __lt is honoured without a comparison function.
local mt = {__lt = function(a, b) return a.v < b.v end}
local objects = {}
for i, v in ipairs({4, 2, 5, 1, 3}) do objects[i] = setmetatable({v = v}, mt) end
table.sort(objects)
for i = 1, 5 do assert(objects[i].v == i, "sort with __lt") end

-- Access is raw: __index and __newindex of the list are not used.
local proxy = setmetatable({3, 1, 2}, {__newindex = function() error("newindex used") end})
table.sort(proxy)
assert(proxy[1] == 1 and proxy[3] == 3, "sort is raw")

local ok, msg = pcall(table.sort, {1, "x", 2, "y"})
assert(not ok and msg:find("attempt to compare", 1, true), "mixed types: " .. tostring(msg))
fails("always true", function() table.sort({1, 2, 3, 4}, function() return true end) end,
  "invalid order function for sorting")
fails("bad comparison argument", function() table.sort({}, 1) end,
  "bad argument #2 to 'sort' (function expected, got number)")
fails("not a table", function() table.sort("x") end, "bad argument #1 to 'sort' (table expected, got string)")
fails("comparison error propagates", function() table.sort({1, 2}, function() error("boom", 0) end) end, "boom")

-- Lists shorter than four never reach the partition, so an always-true order just returns.
for n = 1, 3 do
  local short = {}
  for i = 1, n do short[i] = i end
  table.sort(short, function() return true end)
end
