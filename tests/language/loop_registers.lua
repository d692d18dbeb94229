-- Regression: the numeric for step once trusted that its three registers held numbers, which
-- only the compiler guarantees. Loaded code and debug.setlocal can put anything there; the
-- step must convert numeric strings or raise the loop's errors, never read a non-number.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

-- Sets the local called name in the calling function (level 2 from here).
local function set_local(name, value)
  local n = 1
  while true do
    local found = debug.getlocal(2 + 1, n)
    if found == nil then error("no local " .. name) end
    if found == name then debug.setlocal(2 + 1, n, value); return end
    n = n + 1
  end
end
local function set_in_loop(name, value) set_local(name, value) end

fails("step replaced by a table", function()
  for i = 1, 3 do set_in_loop("(for step)", {}) end
end, "'for' step must be a number")
fails("limit replaced by nil", function()
  for i = 1, 3 do set_in_loop("(for limit)", nil) end
end, "'for' limit must be a number")
fails("index replaced by a bad string", function()
  for i = 1, 3 do set_in_loop("(for index)", "x") end
end, "'for' initial value must be a number")

-- A numeric string is converted, as the loop preparation does.
local seen = {}
for i = 1, 10 do
  seen[#seen + 1] = i
  if i == 2 then set_in_loop("(for limit)", "4") end
end
assert(table.concat(seen, ",") == "1,2,3,4", "limit replaced by a numeric string: " .. table.concat(seen, ","))

-- Precompiled code whose loop preparation was replaced by a plain jump reaches the loop step
-- with unchecked registers. function(a, b) for i = a, b do end end has FORPREP A=2 sBx=0,
-- stored little-endian; the same word with the JMP opcode jumps to the same place.
local dumped = string.dump(function(a, b) for i = a, b do end end)
local forprep = "\160\192\255\127"  -- 0x7FFFC0A0: FORPREP A=2 sBx=0
local jump = "\150\192\255\127"     -- 0x7FFFC096: JMP A=2 sBx=0
local at = string.find(dumped, forprep, 1, true)
assert(at, "FORPREP word found in the dump")
local patched = string.sub(dumped, 1, at - 1) .. jump .. string.sub(dumped, at + 4)
local f = assert(loadstring(patched))
fails("loaded code: table start", function() f({}, 2) end, "'for' initial value must be a number")
fails("loaded code: nil limit", function() f(1, nil) end, "'for' limit must be a number")
f("1", 3)  -- numeric strings convert; the step register came from the compiler's LOADK
