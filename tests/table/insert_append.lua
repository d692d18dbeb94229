-- table.insert(t, v) writes at the border the length operator returns, raw, on the table's
-- cells: the same slot as t[#t + 1] = v for lists with holes, lists that go on in the hash part
-- and tables with a __newindex; appended values survive collections while the list is old.

local check = dofile("../fixtures/check.lua")

-- Builders of two equal tables; each case appends to one with table.insert, to the other by hand.
local cases = {
  {"empty", function() return {} end},
  {"holes in the array part", function() return {1, nil, 3, nil, nil, 6, nil, nil} end},
  {"list continued in the hash part", function()
    local t = {1, 2, 3, 4}
    for k = 5, 12 do t[k] = k end
    return t
  end},
  {"only hash keys", function() return {x = 1, [10] = 10} end},
  {"with __newindex", function() return setmetatable({1, 2}, {__newindex = function() error("not raw") end}) end},
}
check.rows("cases", cases, function(c)
  local a, b = c[2](), c[2]()
  for i = 1, 40 do
    table.insert(a, "v" .. i)
    rawset(b, #b + 1, "v" .. i)
  end
  check.same(c[1], check.pack(check.contents(a)), check.pack(check.contents(b)))
end)

-- Fresh tables appended to a list that the incremental collector has already marked.
collectgarbage("setpause", 100)
collectgarbage("setstepmul", 200)
local old = {}
for i = 1, 20000 do
  table.insert(old, {i})
  if i % 1000 == 0 then collectgarbage("step") end
end
collectgarbage()
for i = 1, 20000 do assert(old[i][1] == i, "element " .. i) end
collectgarbage("setpause", 200)
