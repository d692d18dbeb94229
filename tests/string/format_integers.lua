-- string.format: integer items written without the C library (widths with the '-' and '0'
-- flags) give the same text as those that still go through it, for every value range, and
-- literal text around items is kept byte for byte.

local check = dofile("../fixtures/check.lua")

local values = {0, 1, -1, 9, 10, -10, 42, -42, 99999, 100000, -99999, 123456789, 2147483647, -2147483647,
                -2147483648, 2^31, 2^32 + 7, -2^31 - 1, 3.99, -3.99, 1e300}
-- Each conversion written by hand next to one the C library still formats the same way
-- (a precision of 1 changes nothing for integers without the '0' flag: at least one digit is
-- written anyway).
local pairs_of_forms = {
  {"%d", "%.1d"}, {"%i", "%.1i"}, {"%5d", "%5.1d"}, {"%-5d", "%-5.1d"}, {"%-012d", "%-12.1d"},
  {"%1d", "%1.1d"}, {"%0d", "%.1d"}, {"%99d", "%99.1d"}, {"%-0d", "%-.1d"},
}
local agree = {}
for _, forms in ipairs(pairs_of_forms) do
  for _, v in ipairs(values) do agree[#agree + 1] = {forms[1], forms[2], v} end
end
check.rows("agree", agree, function(case)
  local mine, library, v = case[1], case[2], case[3]
  check.same(mine .. " of " .. tostring(v), check.pack(string.format(mine, v)), check.pack(string.format(library, v)))
end)

local cases = {
  {"zero padding after the sign", {"%05d", -42}, "-0042"},
  {"zero padding", {"%05d", 42}, "00042"},
  {"zero padding of the smallest", {"%012d", -2147483648}, "-02147483648"},
  {"left justified", {"[%-6d]", -42}, "[-42   ]"},
  {"minus wins over zero", {"[%-06d]", 42}, "[42    ]"},
  {"wider than the width", {"%3d", -123456}, "-123456"},
  {"smallest", {"%d", -2147483648}, "-2147483648"},
  {"wraps to 32 bits", {"%d", 2^32 + 5}, "5"},
  {"literal runs", {"item%d:%05d:%s:%.3f;", 12, 7, "sword", 1 / 8}, "item12:00007:sword:0.125;"},
  {"zero bytes in literal text", {"a\0b%dc\0", 5}, "a\0b5c\0"},
  {"percent runs", {"%%%d%%%%", 3}, "%3%%"},
  {"only literal text", {"no items here"}, "no items here"},
}
check.rows("cases", cases, function(case)
  check.same(case[1], check.pack(string.format(unpack(case[2]))), check.pack(case[3]))
end)
