-- Regression: a constructor's list store (SETLIST) wrote straight into the array part and would
-- have written below it for a loaded chunk whose SETLIST names block 0 (keys from -49 up). Such
-- keys must go to the hash part, as any key below 1 does.
local check = dofile("../fixtures/check.lua")

local function word(n)  -- an instruction word as stored in a chunk (little-endian)
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216))
end
local SETLIST, MOVE = 34, 0
local function abc(op, a, b, c) return op + a * 64 + c * 16384 + b * 8388608 end

local chunk = string.dump(loadstring([[
  local function f() return 1, 2, 3 end
  local t = {f()}
  local u = t
  return t
]]))
-- SETLIST r1 0 1 followed by MOVE r2 r1 becomes SETLIST r1 0 0 whose extra word (the block
-- number) is 0.
local original = word(abc(SETLIST, 1, 0, 1)) .. word(abc(MOVE, 2, 1, 0))
local at = chunk:find(original, 1, true)
assert(at, "the constructor's instructions are in the dump")
local crafted = chunk:sub(1, at - 1) .. word(abc(SETLIST, 1, 0, 0)) .. word(0) .. chunk:sub(at + #original)

local t = assert(loadstring(crafted))()
check.same("keys below 1 are stored", check.pack(t[-49], t[-48], t[-47]), {1, 2, 3})
check.same("nothing in the array part", check.pack(t[1], #t), check.pack(nil, 0))
local count = 0
for _ in pairs(t) do count = count + 1 end
check.same("three keys", check.pack(count), {3})

-- Regression: a loaded constructor whose NEWTABLE asks for the largest array part (size operand
-- 511, which saturates at the largest int) had its list end checked with a sum that overflowed.
-- It fails as any request for a block that big does.
local NEWTABLE = 10
local list = string.dump(loadstring("local f = ... local t = {f()} return t"))
local newtable = word(abc(NEWTABLE, 1, 0, 0))
local at_new = list:find(newtable, 1, true)
assert(at_new, "the constructor's NEWTABLE is in the dump")
local huge = assert(loadstring(list:sub(1, at_new - 1) .. word(abc(NEWTABLE, 1, 511, 0)) .. list:sub(at_new + 4)))
check.fails("largest array part", function() huge(function() return 1 end) end, "memory allocation error: block too big")
