-- table.sort without a comparison function on lists of numbers only or strings only, which it
-- sorts on the array cells directly, against the script model of its quicksort: the same final
-- order, down to where equal values end up (0 and -0, NaN, strings that collate alike) - and
-- lists that must take the general path (parts in the hash part, mixed kinds) unchanged too.

local check = dofile("../fixtures/check.lua")
local modelSort = dofile("../fixtures/quicksort_model.lua")

local function listText(t, n)
  local parts = {}
  for i = 1, n do parts[i] = string.format("%q", tostring(rawget(t, i))) end
  return table.concat(parts, ",")
end

-- Made at run time: constant folding could merge them with other constants of the chunk.
local negzero = -tonumber("0")
local nan = tonumber("0") / tonumber("0")
local inf = tonumber("1") / tonumber("0")

local function seeded(n, seed, f)
  local t, s = {}, seed
  for i = 1, n do
    s = (s * 16807) % 2147483647
    t[i] = f(s, i)
  end
  return t
end

-- Each case makes a fresh list; both sorts get one.
local cases = {
  {"numbers with many repeats", function() return seeded(2000, 7, function(s) return s % 50 end) end},
  {"fractions and negatives", function() return seeded(500, 11, function(s) return (s % 2001 - 1000) / 7 end) end},
  {"zeros of both signs", function()
    return seeded(300, 5, function(s) return s % 3 == 0 and negzero or (s % 3 == 1 and 0 or s % 4) end)
  end},
  {"NaN among numbers", function()
    return seeded(200, 3, function(s) return s % 9 == 0 and nan or (s % 9 == 1 and inf or (s % 9 == 2 and -inf or s % 40)) end)
  end},
  {"already sorted", function() return seeded(300, 1, function(_, i) return i end) end},
  {"reversed", function() return seeded(300, 1, function(_, i) return -i end) end},
  {"all equal", function() return seeded(100, 1, function() return 4 end) end},
  {"two numbers", function() return {2, 1} end},
  {"three numbers", function() return {3, 1, 2} end},
  {"strings", function() return seeded(1000, 13, function(s) return "k" .. s % 300 end) end},
  {"strings with embedded zeros", function()
    local pieces = {"a\0b", "a\0a", "a", "", "a\0", "\0", "b", "a\0b\0c", "ab"}
    return seeded(200, 17, function(s) return pieces[s % #pieces + 1] end)
  end},
  -- A border below the array part's size: only t[1..n] is sorted.
  {"trailing empty cells", function() return {5, 3, 9, 1, 7, nil, nil, nil} end},
  -- Integer keys filled from the top down live in the hash part: the general path.
  {"keys in the hash part", function()
    local t = {}
    for i = 120, 1, -1 do t[i] = (i * 7919) % 97 end
    return t
  end},
  {"partly in the hash part", function()
    local t = {4, 2, 8}
    for i = 4, 60 do t[i] = (i * 31) % 17 end
    return t
  end},
}

for _, case in ipairs(cases) do
  local name, make = case[1], case[2]
  local a, b = make(), make()
  local n = #a
  table.sort(a)
  modelSort(b, n, function(x, y) return x < y end)
  check.same(name, check.pack(listText(a, n + 3)), check.pack(listText(b, n + 3)))
end

-- Numbers and strings together cannot be ordered: the sort stops at the same comparison, with
-- the list as far along as the model's.
do
  local function make() return {3, 1, "x", 2, 5, 4, 9} end
  local a, b = make(), make()
  local ok_a, err_a = pcall(table.sort, a)
  local ok_b, err_b = pcall(modelSort, b, #b, function(x, y) return x < y end)
  check.same("mixed kinds: outcome", check.pack(ok_a, ok_b), check.pack(false, false))
  check.has("mixed kinds: error", err_a, "attempt to compare string with number")
  check.has("mixed kinds: model's error", err_b, "attempt to compare string with number")
  check.same("mixed kinds: contents", check.pack(listText(a, 7)), check.pack(listText(b, 7)))
end

-- A sorted list of strings shares its strings with the unsorted one: they are the same values.
do
  local words = seeded(400, 19, function(s) return "w" .. s % 97 end)
  local copy = {}
  for i, w in ipairs(words) do copy[i] = w end
  table.sort(copy)
  local seen = {}
  for _, w in ipairs(words) do seen[w] = (seen[w] or 0) + 1 end
  for _, w in ipairs(copy) do seen[w] = seen[w] - 1 end
  for w, left in pairs(seen) do check.same("every word once: " .. w, check.pack(left), check.pack(0)) end
  for i = 2, #copy do check.same("in order at " .. i, check.pack(copy[i - 1] <= copy[i]), check.pack(true)) end
end

print("ok")
