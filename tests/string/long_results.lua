-- Long results of `..` and table.concat (from a kilobyte up they are written straight into their
-- own string) are strings like any other: equal to the same bytes made another way, found as
-- table keys by an equal string and found again through the key they became, and ordered by
-- their bytes, on both sides of the length where the way they are made changes.
local check = dofile("../fixtures/check.lua")

local function same(name, got, want) check.same(name, check.pack(got), check.pack(want)) end

local function pieces(len)
  local t = {}
  for i = 1, len do t[i] = string.char(97 + i % 26) end
  return t
end

for _, len in ipairs({1000, 1022, 1023, 1024, 1025, 4096, 70000}) do
  local t = pieces(len)
  -- The same bytes by `..` of chunks of up to 100 bytes, through every size on the way up.
  local by_rep = ""
  for i = 1, len, 100 do
    local chunk = ""
    for j = i, math.min(i + 99, len) do chunk = chunk .. t[j] end
    by_rep = by_rep .. chunk
  end
  local joined = table.concat(t)
  local half = math.floor(len / 2)
  local paired = table.concat(t, "", 1, half) .. table.concat(t, "", half + 1, len)
  local tripled = table.concat(t, "", 1, 10) .. table.concat(t, "", 11, half) .. table.concat(t, "", half + 1, len)
  for name, s in pairs({joined = joined, paired = paired, tripled = tripled}) do
    local label = name .. " " .. len
    same(label .. " length", #s, len)
    assert(s == by_rep and rawequal(s, by_rep), label .. " equals the same bytes")
    assert(s ~= by_rep .. "!" and s:sub(1, -2) ~= by_rep:sub(1, -2) .. "!", label .. " differs from other bytes")
    assert(s:byte(len) == t[len]:byte() and s:sub(-3) == t[len - 2] .. t[len - 1] .. t[len], label .. " ends")
    assert(s < by_rep .. "a" and not (s < by_rep) and s <= by_rep, label .. " order")
  end

  -- As keys: stored under one copy, found under the others, and continued from by next.
  local tab = {[joined] = len}
  same("key " .. len .. " by a copy", tab[paired], len)
  tab[tripled] = len + 1
  same("key " .. len .. " replaced through a copy", tab[joined], len + 1)
  local k, v = next(tab)
  assert(k == by_rep and v == len + 1 and next(tab, paired) == nil, "key " .. len .. " traversal")
  collectgarbage()
  same("key " .. len .. " after a collection", tab[table.concat(t)], len + 1)
end

-- A separator and numbers in a long concatenation run.
local list = {}
for i = 1, 300 do list[i] = "n" .. i end
local by_hand = list[1]
for i = 2, 300 do by_hand = by_hand .. ", " .. list[i] end
same("separator", table.concat(list, ", "), by_hand)
local run = ("x"):rep(1020) .. 1.5 .. "|" .. 42 .. ("y"):rep(3)
same("numbers in a long run", run, ("x"):rep(1020) .. "1.5|42yyy")
same("its length", #run, 1029)
