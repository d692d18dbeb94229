-- Bitwise operators on unsigned 32-bit integers: operands truncate toward zero to 64 bits and
-- keep the low 32 bits, shift counts are taken modulo 32, results lie in 0..4294967295.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function id(x) return x end  -- keeps the compiler from folding constants

local cases = {
  -- name, computed at run time, expected
  {"5 & 3", id(5) & id(3), 1},
  {"5 | 3", id(5) | id(3), 7},
  {"5 ^^ 3", id(5) ^^ id(3), 6},
  {"1 << 31", id(1) << 31, 2147483648},
  {"1 << 32", id(1) << id(32), 1},
  {"1 << -1", id(1) << id(-1), 2147483648},
  {"-1 >> 28", id(-1) >> 28, 15},
  {"~0", ~id(0), 4294967295},
  {"~-1", ~id(-1), 0},
  {"!0", !id(0), 4294967295},
  {"2^32 + 7 & 15", id(2^32 + 7) & 15, 7},
  {"7.9 & 7", id(7.9) & 7, 7},
  {"-7.9 & 255", id(-7.9) & 255, 249},
  {"-1 & -1", id(-1) & id(-1), 4294967295},
  {"-3.9 | 0", id(-3.9) | 0, 4294967293},
  {"2^32 + 5 | 0", id(2^32 + 5) | 0, 5},
  {"2^63 | 0 (does not fit)", id(2^63) | 0, 0},
  {"-2^63 | 0 (fits)", id(-2^63) | 0, 0},
  {"2^62 + 2^31 | 0", id(2^62 + 2^31) | 0, 2147483648},
  {"inf | 0", id(math.huge) | 0, 0},
  {"-inf | 0", id(-math.huge) | 0, 0},
  {"nan | 0", id(0/0) | 0, 0},
  {"shl by 33", id(3) << 33, 6},
  {"shr by 32", id(12) >> 32, 12},
  {"shr logical", id(0x80000000) >> 31, 1},
  {"shl drops high bits", id(0xFFFFFFFF) << 4, 0xFFFFFFF0},
  {"xor all", id(0xF0F0F0F0) ^^ id(0xFFFFFFFF), 0x0F0F0F0F},
  {"string operand", id("12") & 10, 8},
  {"hex string operand", id("0xff") | id("0x100"), 511},
  {"not of string", ~id("1"), 4294967294},
}
check.rows("cases", cases, function(c)
  assert(c[2] == c[3], c[1] .. ": got " .. string.format("%.17g", c[2]) .. ", expected " .. c[3])
end)

-- The same rules hold when the compiler folds constants.
assert(5 & 3 == 1 and ~0 == 4294967295 and 1 << 32 == 1 and -7.9 & 255 == 249, "folded constants")

-- Results are always non-negative numbers.
for _, x in ipairs({-1, -2^31, 2^31, 12345.678, -0.5}) do
  local r = ~id(x)
  assert(r >= 0 and r <= 4294967295 and r == math.floor(r), "~" .. x .. " in range")
end

-- Non-numbers raise the arithmetic error (no handler).
fails("table & 1", function() return {} & 1 end, "attempt to perform arithmetic on a table value")
fails("bad string", function() local s = "x1"; return s | 1 end, "attempt to perform arithmetic on local 's' (a string value)")
fails("~false", function() local b = false; return ~b end, "attempt to perform arithmetic on local 'b' (a boolean value)")
fails("shift by nil", function() return 1 << nil end, "attempt to perform arithmetic on a nil value")
