-- Numerals of nothing but decimal digits are read without the C library when they have at
-- most 15 digits: the values must be those of the general reading, and everything else
-- (signs, spaces, points, exponents, hexadecimal, longer numerals) still takes that reading.
local check = dofile("../fixtures/check.lua")

local cases = {
  {"0", 0}, {"7", 7}, {"000123", 123}, {"999999999999999", 999999999999999},
  {"9999999999999999", 1e16}, {"9007199254740993", 9007199254740992}, {"12345678901234567890", 1.2345678901234567e19},
  {"1e5", 100000}, {" 12", 12}, {"12 ", 12}, {"+5", 5}, {"-5", -5}, {"0x10", 16}, {"1.5", 1.5}, {".5", 0.5},
  {"5.", 5}, {"", nil}, {" ", nil}, {"12a", nil}, {"1 2", nil},
}
check.rows("tonumber", cases, function(case)
  local got = tonumber(case[1])
  assert(got == case[2], ("%q"):format(case[1]) .. ": got " .. tostring(got))
end)
-- The same reading makes numeric strings operands of arithmetic.
assert("41" + 1 == 42 and "000" * 1 == 0 and "123456789012345" - 0 == 123456789012345, "arithmetic on digit strings")
assert(string.format("%.17g", "9007199254740993" + 0) == "9007199254740992", "rounded as the C library does")
