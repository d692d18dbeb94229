-- table.insert(t, pos, v) and table.remove(t, pos) move the elements between pos and the border
-- in one step when they all lie in the array part, and one by one otherwise: both must give what
-- the raw reads and writes of a shift give, with holes, positions at and beyond the ends, lists
-- that go on in the hash part, and moved tables that the incremental collector has marked.

local check = dofile("../fixtures/check.lua")

-- The model: the shift as raw reads and writes, with the border taken from the length operator.
local function modelInsert(t, pos, v)
  local e = #t + 1
  if pos > e then e = pos end
  for k = e, pos + 1, -1 do rawset(t, k, rawget(t, k - 1)) end
  rawset(t, pos, v)
end
local function modelRemove(t, pos)
  local n = #t
  pos = pos or n
  if not (1 <= pos and pos <= n) then return end
  local r = rawget(t, pos)
  for k = pos, n - 1 do rawset(t, k, rawget(t, k + 1)) end
  rawset(t, n, nil)
  return r
end

local builders = {
  {"list", function() local t = {} for k = 1, 20 do t[k] = k end return t end},
  {"holes", function() return {1, 2, nil, 4, 5, nil, nil, 8, 9, 10, 11, 12, 13, nil, 15, 16} end},
  {"hash part", function() local t = {1, 2, 3, 4} for k = 5, 30 do t[k] = k end return t end},
  {"array larger than the list", function() local t = {1, 2, 3, 4, 5, 6, 7, 8, 9} t[9] = nil t[8] = nil return t end},
}
local operations = {
  {"insert", 1}, {"insert", 2}, {"insert", 5}, {"insert", 0}, {"insert", -3}, {"insert", "end"},
  {"insert", "beyond"}, {"remove", 1}, {"remove", 3}, {"remove", "end"}, {"remove", 0}, {"remove", "beyond"},
}
local rows = {}
for _, b in ipairs(builders) do
  for _, op in ipairs(operations) do rows[#rows + 1] = {b, op} end
end
check.rows("shifts", rows, function(row)
  local b, op = row[1], row[2]
  local got, want = b[2](), b[2]()
  for round = 1, 6 do
    local pos = op[2]
    if pos == "end" then pos = op[1] == "insert" and #want + 1 or #want end
    if pos == "beyond" then pos = #want + 3 end
    local r1, r2
    if op[1] == "insert" then
      table.insert(got, pos, "v" .. round)
      modelInsert(want, pos, "v" .. round)
    else
      r1, r2 = table.remove(got, pos), modelRemove(want, pos)
    end
    local name = b[1] .. " " .. op[1] .. " at " .. tostring(op[2]) .. " round " .. round
    check.same(name, check.pack(check.contents(got), r1), check.pack(check.contents(want), r2))
  end
end)

-- Fresh tables moved inside a list the incremental collector has already marked survive.
collectgarbage("setpause", 100)
collectgarbage("setstepmul", 200)
local old, ids = {}, {}
for i = 1, 2000 do old[i] = {i}; ids[i] = i end
for round = 1, 2000 do
  table.insert(old, 1, {-round})
  modelInsert(ids, 1, -round)
  table.remove(old, 1000)
  modelRemove(ids, 1000)
  if round % 50 == 0 then collectgarbage("step") end
end
collectgarbage()
check.same("elements after the moves", check.pack(#old), check.pack(#ids))
for i = 1, #ids do assert(old[i][1] == ids[i], "element " .. i) end
collectgarbage("setpause", 200)
