-- Strings built at run time as table keys and values while the collector runs: steps of every
-- size between inserts and lookups, keys dropped and made again, a key held only by its table
-- while equal strings come and go, traversals resumed from rebuilt keys after collections,
-- weak tables, and the byte count after a million short strings.
local check = dofile("../fixtures/check.lua")

-- A short and a long key for each i, built by concatenation; rebuilt by other producers for
-- the lookups.
local function keyOf(i)
  if i % 2 == 0 then return "key" .. i end
  return "a long key, past forty bytes and past the short hash: " .. i
end
local function rebuiltKeyOf(i)
  if i % 2 == 0 then return ("key%d"):format(i) end
  return table.concat({"a long key, past forty bytes and past the short hash:", i}, " ")
end

-- Inserts and lookups with collector steps of each size in between (0 is a full collection).
check.rows("keys built while the collector steps", {{1, 1}, {7, 8}, {64, 3}, {1000, 50}, {0, 100}},
  function(row)
    local size, every = row[1], row[2]
    local function collect(i)
      if i % every ~= 0 then return end
      if size == 0 then collectgarbage() else collectgarbage("step", size) end
    end
    local tab = {}
    for i = 1, 1000 do
      tab[keyOf(i)] = i
      collect(i)
    end
    for i = 1, 1000 do
      assert(tab[rebuiltKeyOf(i)] == i, "step " .. size .. ": key " .. i .. " found")
      collect(i)
    end
    assert(check.count(tab) == 1000, "step " .. size .. ": no duplicates")
  end)

-- Keys removed and left to the collector, then made again: found, stored once, and their
-- bytes are those of the new strings.
do
  local tab = {}
  for i = 1, 500 do tab[keyOf(i)] = i end
  for i = 1, 500 do tab[rebuiltKeyOf(i)] = nil end
  assert(next(tab) == nil, "all removed")
  collectgarbage()
  collectgarbage()
  for i = 1, 500 do
    assert(tab[keyOf(i)] == nil, "key " .. i .. " stays removed")
    tab[rebuiltKeyOf(i)] = -i
  end
  collectgarbage()
  local seen = 0
  for k, v in pairs(tab) do
    assert(k == keyOf(-v), "key " .. -v .. " has its bytes")
    seen = seen + 1
  end
  assert(seen == 500, "500 keys again: " .. seen)
end

-- A key held by nothing but its table, while equal strings are made and dropped around it.
check.rows("a key held only by its table", {
  {"short", function() return ("only"):rep(1) .. "key" end},
  {"long", function() return ("only key "):rep(6) end},
  {"with a zero", function() return "only" .. "\0" .. "key" end},
}, function(row)
  local name, make = row[1], row[2]
  local tab = {}
  tab[make()] = "value"
  for round = 1, 40 do
    local temporary = make()
    assert(tab[temporary] == "value", name .. ": found in round " .. round)
    temporary = nil
    if round % 2 == 0 then collectgarbage() else collectgarbage("step", 1) end
  end
  local k, v = next(tab)
  assert(v == "value" and k == make() and #k == #make() and next(tab, k) == nil, name .. ": the key is intact")
end)

-- next from a rebuilt key after the current entry was removed and a collection ran: every key
-- is visited once. The removed entry's own key string may be held by nothing but the table.
check.rows("traversal resumed from rebuilt keys after collections", {
  {"full collection", function() collectgarbage() end},
  {"small step", function() collectgarbage("step", 1) end},
  {"large step", function() collectgarbage("step", 200) end},
}, function(row)
  local name, collect = row[1], row[2]
  local tab = {}
  for i = 1, 200 do tab[keyOf(i)] = i end
  local seen, count = {}, 0
  local k, v = next(tab)
  while k ~= nil do
    assert(not seen[v] and k == keyOf(v), name .. ": key " .. v .. " once, with its bytes")
    seen[v], count = true, count + 1
    tab[k] = nil
    local copy = rebuiltKeyOf(v)
    k = nil
    collect()
    k, v = next(tab, copy)
  end
  assert(count == 200 and next(tab) == nil, name .. ": " .. count .. " keys visited")
  check.fails(name .. ": a key that was never there", function() next(tab, ("zz"):rep(2)) end,
              "invalid key to 'next'")
end)
do
  local tab = {}
  for key in pairs({aa = 1, bb = 2, cc = 3}) do tab[key .. ""] = true end
  for key in pairs(tab) do
    tab[key] = nil
    collectgarbage()
  end
  assert(next(tab) == nil, "pairs clearing every entry with collections in between")
end

-- Weak tables never lose strings; the table key or value beside them shows the mode works.
check.rows("built strings in weak tables", {"k", "v", "kv"}, function(mode)
  local tab = setmetatable({}, {[("__"):rep(1) .. "mode"] = mode:upper():lower()})
  for i = 1, 100 do tab[keyOf(i)] = rebuiltKeyOf(i) end
  tab[{}] = "a table key"
  tab.table_value = {}
  collectgarbage()
  collectgarbage()
  for i = 1, 100 do
    assert(tab[rebuiltKeyOf(i)] == keyOf(i), mode .. ": string entry " .. i .. " kept")
  end
  local objects = (mode:find("k") and 0 or 1) + (mode:find("v") and 0 or 1)
  assert(check.count(tab) == 100 + objects, mode .. ": " .. check.count(tab) .. " entries")
end)

-- A finalizer set under a built event name runs.
do
  local ran = false
  local proxy = newproxy(true)
  getmetatable(proxy)[("__g"):rep(1) .. "c"] = function() ran = true end
  proxy = nil
  collectgarbage()
  collectgarbage()
  assert(ran, "__gc under a built name")
end

-- A million short strings made and dropped: the byte count comes back, whether they were
-- temporaries or all held at once.
do
  collectgarbage()
  collectgarbage()
  local before = collectgarbage("count")
  local highest = before
  for i = 1, 1000000 do
    local s = "s" .. i
    if i % 10000 == 0 then highest = math.max(highest, collectgarbage("count")) end
  end
  assert(highest < before + 16384, "temporaries stay bounded: " .. before .. " -> " .. highest .. " KB")
  local held = {}
  collectgarbage("stop")  -- so that collector-stress builds do not collect at every string
  for i = 1, 1000000 do held[i] = "s" .. i end
  collectgarbage("restart")
  local full = collectgarbage("count")
  assert(full > before + 16384, "a million strings held: " .. before .. " -> " .. full .. " KB")
  held = nil
  for _ = 1, 10 do collectgarbage() end  -- the string table shrinks by half per cycle
  local after = collectgarbage("count")
  assert(after < before + 1024, "count comes back: " .. before .. " -> " .. after .. " KB")
end
