-- tonumber: decimal and hexadecimal text, other bases through the unsigned conversion.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

local cases = {
  -- {label, result, expected}
  {"number", tonumber(12.5), 12.5},
  {"decimal text", tonumber("  10  "), 10},
  {"hex text", tonumber("0x10"), 16},
  {"hex text base 10", tonumber("0x10", 10), 16},
  {"exponent", tonumber("1e2"), 100},
  {"base 16", tonumber("10", 16), 16},
  {"base 16 spaces", tonumber(" ff ", 16), 255},
  {"base 16 prefix", tonumber("0xff", 16), 255},
  {"base 2", tonumber("1011", 2), 11},
  {"base 36", tonumber("zz", 36), 1295},
  {"base 36 upper", tonumber("ZZ", 36), 1295},
  {"number in base 8", tonumber(17, 8), 15},
  {"negative wraps", tonumber("-1", 16), 4294967295},
  {"negative decimal wraps", tonumber("-2", 8), 4294967294},
  {"overflow saturates", tonumber("100000000", 16), 4294967295},
  {"largest", tonumber("ffffffff", 16), 4294967295},
  {"plus sign", tonumber("+7", 8), 7},
}
check.rows("cases", cases, function(c)
  assert(c[2] == c[3], c[1] .. ": got " .. tostring(c[2]))
end)

local nils = {
  {"empty base 16", tonumber("", 16)},
  {"bad digit", tonumber("z", 16)},
  {"digit beyond base", tonumber("8", 8)},
  {"trailing junk", tonumber("12x", 16)},
  {"only prefix", tonumber("0x", 16)},
  {"sign only", tonumber("-", 10)},
  {"not a numeral", tonumber("abc")},
  {"table", tonumber({})},
  {"nil", tonumber(nil)},
  {"boolean", tonumber(true)},
  {"space inside", tonumber("1 2", 10)},
}
check.rows("nils", nils, function(c)
  assert(c[2] == nil, c[1] .. ": expected nil, got " .. tostring(c[2]))
end)

local msg = errorOf(function() return tonumber("1", 37) end)
assert(msg:find("bad argument #2 to 'tonumber' (base out of range)", 1, true), msg)
msg = errorOf(function() return tonumber("1", 1) end)
assert(msg:find("base out of range", 1, true), msg)
msg = errorOf(function() return tonumber() end)
assert(msg:find("bad argument #1 to 'tonumber' (value expected)", 1, true), msg)
msg = errorOf(function() return tonumber({}, 16) end)
assert(msg:find("bad argument #1 to 'tonumber' (string expected, got table)", 1, true), msg)
