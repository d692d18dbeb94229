-- Call and return hooks around native functions called from script (plain calls, method calls
-- on strings, calls that return several results or none) and around script functions called
-- from native code (a sort comparator, pcall): every call and return is seen, with the native
-- functions' names and kinds, and the results arrive unchanged.
local check = dofile("../fixtures/check.lua")

local events = {}
local function record(event)
  local info = debug.getinfo(2, "nS")
  events[#events + 1] = event .. " " .. tostring(info.name) .. " " .. info.what
end

local function compare(a, b) return a > b end
local function body()
  local t = type(1)
  local n = ("abc"):len()
  local count = select("#", 1, 2, 3)
  local none = {select(4, 1, 2, 3)}
  local list = {1, 3, 2}
  table.sort(list, compare)
  local ok, v = pcall(type, list)
  return t, n, count, #none, list[1] .. list[2] .. list[3], ok, v
end

debug.sethook(record, "cr")
local results = check.pack(body())
debug.sethook()
check.same("results under hooks", results, {"number", 3, 3, 0, "321", true, "table"})

-- The events between the call of body and its return, without those of the hook's own calls.
local seen = {}
local inside = false
for _, e in ipairs(events) do
  if e == "call body Lua" then inside = true end
  if inside then seen[#seen + 1] = e end
  if e == "return body Lua" then break end
end
local function count(wanted)
  local c = 0
  for _, e in ipairs(seen) do if e == wanted then c = c + 1 end end
  return c
end
-- Functions called from native code (the comparator, the function pcall runs) have no name.
check.same("the events in order", check.pack(unpack(seen)), {
  "call body Lua",
  "call type C", "return type C",
  "call len C", "return len C",
  "call select C", "return select C", "call select C", "return select C",
  "call sort C", "call nil Lua", "return nil Lua", "call nil Lua", "return nil Lua", "return sort C",
  "call pcall C", "call nil C", "return nil C", "return pcall C",
  "return body Lua",
})
