-- Constructors whose list ends in an open call or "...": the array part ends up sized as for
-- the items stored, whatever the call returns, so the border and the traversal order after
-- later insertions (array slots first, then the hash part) are those of such a table.
local check = dofile("../fixtures/check.lua")

local function none() end
local function one() return "a" end
local function three() return "a", "b", "c" end
local function va(...) return {"p", ...} end

local function grow(t)
  t[4] = 4; t.x = 1; t[3] = 3; t[6] = 6; t.y = 2; t[5] = 5
  return t
end

local cases = {
  {"fixed item, call returning nothing", function() return {1, none()} end,
   "#1 [1] grown: #6 [1 3 4 y x 5 6]"},
  {"fixed item, call returning one", function() return {1, one()} end,
   "#2 [1 2] grown: #6 [1 2 3 4 5 6 y x]"},
  {"two fixed items, call returning three", function() return {1, 2, three()} end,
   "#5 [1 2 3 4 5] grown: #6 [1 2 3 4 5 6 y x]"},
  {"call item, call returning nothing", function() return {one(), none()} end,
   "#1 [1] grown: #6 [1 3 4 y x 5 6]"},
  {"fixed item, no extra arguments", function() return va() end,
   "#1 [1] grown: #6 [1 3 4 y x 5 6]"},
  {"fixed item, two extra arguments", function() return va(1, 2) end,
   "#3 [1 2 3] grown: #6 [1 2 3 4 5 6 y x]"},
}
for _, c in ipairs(cases) do
  local t = c[2]()
  local got = "#" .. #t .. " [" .. check.keys(t) .. "]"
  got = got .. " grown: #" .. #grow(t) .. " [" .. check.keys(t) .. "]"
  assert(got == c[3], c[1] .. ": " .. got)
end

-- Values reach their slots, and a collection in between keeps the table whole.
local function garbage() collectgarbage() return "g1", "g2" end
local t = {"first", garbage()}
assert(#t == 3 and t[1] == "first" and t[2] == "g1" and t[3] == "g2", "collected while built")
