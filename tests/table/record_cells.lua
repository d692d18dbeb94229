-- Short lists whose array part lives in the cells of the table's own block: built by every
-- constructor form, grown out of the cells, shrunk back by a rehash, emptied, held weakly and
-- collected with the collector in every phase; contents, borders and order stay those of any
-- table, and the memory count returns exactly to where it was once they are gone.
local check = dofile("../fixtures/check.lua")

local function none() end
local function one() return "a" end
local function two() return "a", "b" end

local builders = {
  function() return {1, 2} end,
  function() return {1, 2, 3} end,
  function() return {1, one()} end,
  function() return {1, two()} end,
  function() return {1, 2, none()} end,
  function() return {one(), one()} end,
}

-- One table through its life: each stage checks what it left.
local function exercise(build)
  local t = build()
  local n = #t
  for i = 1, n do assert(t[i] ~= nil, "item " .. i) end
  -- Grown out of the cells and on into a vector several times.
  for i = n + 1, 40 do t[i] = i * 2 end
  assert(#t == 40 and t[40] == 80 and t[n] ~= nil)
  -- Emptied above 2, then string keys force rehashes that size the array back to 2 slots.
  for i = 40, 3, -1 do t[i] = nil end
  for k = 1, 6 do t["k" .. k] = k end
  assert(#t == 2 and t[3] == nil and t.k6 == 6)
  local order = check.keys(t)
  assert(order:sub(1, 4) == "1 2 ", "array keys first: " .. order)
  -- Grown again where the cells were, then emptied entirely.
  t[3] = "c"
  assert(#t == 3 and t[3] == "c")
  for i = 1, 3 do t[i] = nil end
  assert(#t == 0 and t[1] == nil)
  return t
end

-- Weak values held in the cells are cleared by the collector like any array slot.
local function weakList()
  local t = setmetatable({{}, {}}, {__mode = "v"})
  collectgarbage()
  assert(t[1] == nil and t[2] == nil, "weak cells cleared")
  local keep = {}
  local u = setmetatable({keep, {}}, {__mode = "v"})
  collectgarbage()
  assert(u[1] == keep and u[2] == nil)
end

-- Varying step sizes put each stage of each table in a different phase of the collector.
for round = 1, 60 do
  local held = {}
  for i, build in ipairs(builders) do
    held[i] = exercise(build)
    collectgarbage("step", round % 7)
  end
  if round % 10 == 0 then weakList() end
end

-- Every block of such tables is freed with its size: the count comes back exactly.
local function churn()
  for _ = 1, 50 do
    for _, build in ipairs(builders) do exercise(build) end
  end
end
churn()  -- the first round may grow stacks and intern the keys
collectgarbage()
collectgarbage()
local before = collectgarbage("count")
churn()
collectgarbage()
collectgarbage()
assert(collectgarbage("count") == before, "count " .. collectgarbage("count") .. " ~= " .. before)
