-- The length of a table is the border its search finds, computed here by a model of that search:
-- bisect the array part when its last slot is nil, else search the keys that follow it by
-- doubling and bisect there. The length operator tries the border it found last on the same
-- table first, so every case here edits tables between lengths (appends, removals, holes punched
-- at the old border's probes) and checks each length against the model.
local check = dofile("../fixtures/check.lua")

-- The model needs the array size, which scripts cannot see; the cases build their tables so that
-- it is known: a constructor of n items (n from the sizes its operand encodes exactly), a list
-- appended in order, or the size the rehash rule gives (modelled below).

local bisect = dofile("../fixtures/bisect_border.lua")

-- The border of t with an array part of asize slots.
local function border(t, asize)
  local j = asize
  if j > 0 and rawget(t, j) == nil then return bisect(t, 0, j) end
  local i = j
  j = j + 1
  while rawget(t, j) ~= nil do
    i = j
    j = j * 2
  end
  return bisect(t, i, j)
end

-- The array size and the count of keys in the array part that a rehash of t gives, with
-- extra_key (a new key) counted too, and the count of all keys: integer keys counted by slices
-- (key 1, then (2^(s-1), 2^s]); the largest power of two more than half used wins.
local function rehashSizes(t, extra_key)
  local nums, ints, total = {}, 0, 0
  for s = 0, 26 do nums[s] = 0 end
  local function count(k)
    total = total + 1
    if type(k) == "number" and k % 1 == 0 and k >= 1 and k <= 2 ^ 26 then
      local s = 0
      while 2 ^ s < k do s = s + 1 end
      nums[s] = nums[s] + 1
      ints = ints + 1
    end
  end
  for k in pairs(t) do count(k) end
  count(extra_key)
  local a, na, n = 0, 0, 0
  local s, two_to_s = 0, 1
  while s <= 26 and math.floor(two_to_s / 2) < ints do
    a = a + nums[s]
    if nums[s] > 0 and a > two_to_s / 2 then n, na = two_to_s, a end
    if a == ints then break end
    s, two_to_s = s + 1, two_to_s * 2
  end
  return n, na, total
end

-- A list: a table whose hash part stays empty, with its array size tracked.
local List = {}
List.__index = List

local function listOf(n, holes_every)
  local l = setmetatable({t = {}, asize = 0}, List)
  for k = 1, n do l:store(k, k) end
  if holes_every then
    for k = holes_every, n, holes_every do l.t[k] = nil end
  end
  return l
end

-- t[k] = v for a k inside the array part, or the key just above it while the hash part is empty
-- (that insertion rehashes); false when the rehash would leave keys in the hash part, since the
-- model tracks only lists.
function List:store(k, v)
  if v ~= nil and k > self.asize then
    assert(k == self.asize + 1, "a list only grows at its end")
    local n, na, total = rehashSizes(self.t, k)
    if na ~= total then return false end
    self.asize = n
  end
  self.t[k] = v
  return true
end

function List:check(name)
  check.same(name, check.pack(#self.t), check.pack(border(self.t, self.asize)))
end

local seed = 4711
local function random(n)
  seed = (seed * 16807) % 2147483647
  return seed % n + 1
end

check.rows("growing and shrinking lists", {{0}, {1}, {2}, {3}, {4}, {7}, {8}, {9}, {100}, {1000}, {1030}}, function(row)
  local start = row[1]
  local l = listOf(start)
  l:check("start " .. start)
  if start > 0 then
    l.t[start] = nil
    l:check("start " .. start .. ", last removed")
    l.t[start] = start
    l:check("start " .. start .. ", last restored")
  end
  for k = start + 1, start + 300 do
    assert(l:store(#l.t + 1, k))
    l:check("append " .. k)
  end
  for k = #l.t, 1, -1 do
    l.t[#l.t] = nil
    l:check("remove down to " .. (k - 1))
  end
end)

-- Every dense prefix of arrays of 1 to 32 slots; after its length, one slot at every position is
-- emptied (or filled above the prefix), the length taken, then the slot restored.
check.rows("one slot changed after a length", {{1}, {2}, {4}, {8}, {16}, {32}}, function(row)
  local asize = row[1]
  for n = 0, asize - 1 do
    local l = listOf(asize)
    for k = asize, n + 1, -1 do l.t[k] = nil end
    l:check("prefix " .. n)
    for k = 1, asize do
      local old = l.t[k]
      l.t[k] = old == nil and k or nil
      l:check("size " .. asize .. " prefix " .. n .. " slot " .. k .. " changed")
      l.t[k] = old
      l:check("size " .. asize .. " prefix " .. n .. " slot " .. k .. " restored")
    end
  end
end)

-- Random edits between lengths: appends, removals at the border, holes punched and filled
-- anywhere in the array part, in arrays small and large.
check.rows("random edits between lengths", {{16, 200}, {64, 500}, {300, 500}, {5000, 500}, {70000, 300}}, function(row)
  local l = listOf(row[1])
  for step = 1, row[2] do
    local op = random(6)
    local name = "size " .. row[1] .. " step " .. step .. " op " .. op
    if op <= 2 then
      if not l:store(#l.t + 1, step) then return end
    elseif op == 3 then
      if #l.t > 0 then l.t[#l.t] = nil end
    elseif op == 4 then
      l.t[random(l.asize)] = nil
    elseif op == 5 then
      l.t[random(l.asize)] = step
    else
      -- A hole at a probe of the bisection for the current border.
      local b = #l.t
      local half = l.asize / 2
      local probes = {}
      local i = 0
      while half >= 1 do
        probes[#probes + 1] = i + half
        if b >= i + half then i = i + half end
        half = half / 2
      end
      if #probes > 0 then l.t[probes[random(#probes)]] = nil end
    end
    l:check(name)
    l:check(name .. " again")
  end
end)

-- Constructors give their array part exactly n slots; n is not always a power of two.
check.rows("constructor lists edited", {{3}, {5}, {6}, {9}, {12}, {20}, {36}, {120}, {128}}, function(row)
  local n = row[1]
  local items = {}
  for k = 1, n do items[k] = tostring(k) end
  local t = assert(loadstring("return {" .. table.concat(items, ", ") .. "}"))()
  local l = setmetatable({t = t, asize = n}, List)
  l:check("full " .. n)
  for step = 1, 3 * n do
    local k = random(n)
    if random(2) == 1 then t[k] = nil else t[k] = k end
    l:check("constructor " .. n .. " step " .. step)
    if #t > 0 and random(3) == 1 then
      t[#t] = nil
      l:check("constructor " .. n .. " step " .. step .. " removal")
    end
  end
end)

-- Keys beyond the array part in the hash part: the constructor's record items continue the list.
check.rows("hash part continues the sequence", {{4, 2}, {4, 9}, {8, 1}, {8, 20}, {16, 40}}, function(row)
  local n, extra = row[1], row[2]
  local items = {}
  for k = 1, n do items[#items + 1] = tostring(k) end
  for k = n + 1, n + extra do items[#items + 1] = "[" .. k .. "] = " .. k end
  items[#items + 1] = "name = 'x'"
  local t = assert(loadstring("return {" .. table.concat(items, ", ") .. "}"))()
  check.same("continued " .. n .. " + " .. extra, check.pack(#t), check.pack(border(t, n)))
  for k = n + extra, n + 1, -1 do
    t[k] = nil
    check.same("hash key " .. k .. " removed", check.pack(#t), check.pack(border(t, n)))
  end
  t[n] = nil
  check.same("last array slot removed", check.pack(#t), check.pack(border(t, n)))
end)

-- A string key added to a list with holes rehashes it: the array size changes and integer keys
-- may move to the hash part.
check.rows("after a rehash", {{16, 2}, {16, 3}, {64, 2}, {64, 5}, {100, 2}, {1024, 3}}, function(row)
  local l = listOf(row[1], row[2])
  l:check("before")
  local asize = rehashSizes(l.t, "key")
  l.t.key = true
  check.same("after", check.pack(#l.t), check.pack(border(l.t, asize)))
  for k = 1, asize > 0 and 5 or 0 do
    l.t[random(asize)] = nil
    check.same("after, hole " .. k, check.pack(#l.t), check.pack(border(l.t, asize)))
  end
end)
