-- The bit module: found by require "bit" without a global, signed 32-bit results, the operand
-- rule of the bitwise operators, shift and rotation counts, tohex's digit counts and the errors.

local check = dofile("../fixtures/check.lua")
local pack, same, fails = check.pack, check.same, check.fails

assert(rawget(_G, "bit") == nil, "no global before require")
local bit = require("bit")
assert(type(bit) == "table" and rawget(_G, "bit") == nil, "require gives the module, no global")
assert(require("bit") == bit and package.loaded.bit == bit, "loaded once")
assert(next(package.preload) == nil, "package.preload stays empty")

local cases = {
  {"tobit all ones", function() return bit.tobit(0xffffffff) end, {-1}},
  {"tobit 2^32 wraps", function() return bit.tobit(2 ^ 32 + 5) end, {5}},
  {"tobit truncates", function() return bit.tobit(-7.9) end, {-7}},
  {"tobit string", function() return bit.tobit("0x10") end, {16}},
  {"tobit nan", function() return bit.tobit(0 / 0) end, {0}},
  {"tobit huge", function() return bit.tobit(math.huge) end, {0}},
  {"lshift to sign bit", function() return bit.lshift(1, 31) end, {-2147483648}},
  {"lshift count 32", function() return bit.lshift(1, 32) end, {1}},
  {"lshift negative count", function() return bit.lshift(1, -1) end, {-2147483648}},
  {"rshift logical", function() return bit.rshift(-1, 28) end, {15}},
  {"rshift 0", function() return bit.rshift(-16, 0) end, {-16}},
  {"arshift keeps sign", function() return bit.arshift(-256, 4) end, {-16}},
  {"arshift positive", function() return bit.arshift(0x7fffffff, 30) end, {1}},
  {"band many", function() return bit.band(0xff, 0x0f0f, 0x3c) end, {0x0c}},
  {"band one", function() return bit.band(0xffffffff) end, {-1}},
  {"bor", function() return bit.bor(1, 2, 4, 0x80000000) end, {-2147483641}},
  {"bxor", function() return bit.bxor(0xff00, 0x0ff0) end, {0xf0f0}},
  {"bxor self", function() return bit.bxor(12345, 12345) end, {0}},
  {"bnot 0", function() return bit.bnot(0) end, {-1}},
  {"bnot", function() return bit.bnot(0x0f) end, {-16}},
  {"rol", function() return bit.rol(0x12345678, 8) end, {0x34567812}},
  {"rol wraps sign", function() return bit.rol(0x80000001, 1) end, {3}},
  {"rol 32", function() return bit.rol(0x12345678, 32) end, {0x12345678}},
  {"ror", function() return bit.ror(0x12345678, 8) end, {0x78123456}},
  {"ror to sign", function() return bit.ror(1, 1) end, {-2147483648}},
  {"ror 0", function() return bit.ror(7, 0) end, {7}},
  {"bswap", function() return bit.bswap(0x12345678) end, {0x78563412}},
  {"bswap sign", function() return bit.bswap(0xff) end, {-16777216}},
  {"tohex default", function() return bit.tohex(255) end, {"000000ff"}},
  {"tohex negative value", function() return bit.tohex(-1) end, {"ffffffff"}},
  {"tohex digits", function() return bit.tohex(0x12345678, 4) end, {"5678"}},
  {"tohex upper", function() return bit.tohex(0xabcdef, -6) end, {"ABCDEF"}},
  {"tohex capped", function() return bit.tohex(1, 12) end, {"00000001"}},
  {"tohex capped upper", function() return bit.tohex(0xcafe, -20) end, {"0000CAFE"}},
  {"tohex zero digits", function() return bit.tohex(5, 0) end, {""}},
  {"tohex 2^32", function() return bit.tohex(2 ^ 32 + 10) end, {"0000000a"}},
}
check.rows("cases", cases, function(case) same(case[1], pack(case[2]()), pack(unpack(case[3]))) end)

-- The results agree with the unsigned operators once read as signed.
-- Each row: its name, the module's result, the operator's result.
local function signed(x) return x >= 2 ^ 31 and x - 2 ^ 32 or x end
local agree = {}
for _, a in ipairs({0, 1, -1, 0x7fffffff, 0x80000000, 123456789, -98765.5, 2 ^ 40 + 3}) do
  for _, b in ipairs({0, 3, 31, 0xf0f0f0f0, -2}) do
    local operands = " " .. a .. " " .. b
    agree[#agree + 1] = {"band" .. operands, function() return bit.band(a, b) end, function() return a & b end}
    agree[#agree + 1] = {"bor" .. operands, function() return bit.bor(a, b) end, function() return a | b end}
    agree[#agree + 1] = {"bxor" .. operands, function() return bit.bxor(a, b) end, function() return a ^^ b end}
    agree[#agree + 1] = {"lshift" .. operands, function() return bit.lshift(a, b) end, function() return a << b end}
    agree[#agree + 1] = {"rshift" .. operands, function() return bit.rshift(a, b) end, function() return a >> b end}
  end
  agree[#agree + 1] = {"bnot " .. a, function() return bit.bnot(a) end, function() return ~a end}
end
check.rows("agree", agree, function(case) same(case[1], pack(case[2]()), pack(signed(case[3]()))) end)

local errors = {
  {"no argument", function() bit.band() end, "bad argument #1 to 'band' (number expected, got no value)"},
  {"bad second", function() bit.bor(1, {}) end, "bad argument #2 to 'bor' (number expected, got table)"},
  {"missing count", function() bit.lshift(1) end, "bad argument #2 to 'lshift' (number expected, got no value)"},
  {"bad digits", function() bit.tohex(1, "x") end, "bad argument #2 to 'tohex' (number expected, got string)"},
}
check.rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)

-- A loader the script put into package.preload wins over the built-in module.
package.loaded.bit = nil
package.preload.bit = function() return "mine" end
assert(require("bit") == "mine", "the script's preload entry comes first")
