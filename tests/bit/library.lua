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
  {"tobit all ones", pack(bit.tobit(0xffffffff)), {-1}},
  {"tobit 2^32 wraps", pack(bit.tobit(2 ^ 32 + 5)), {5}},
  {"tobit truncates", pack(bit.tobit(-7.9)), {-7}},
  {"tobit string", pack(bit.tobit("0x10")), {16}},
  {"tobit nan", pack(bit.tobit(0 / 0)), {0}},
  {"tobit huge", pack(bit.tobit(math.huge)), {0}},
  {"lshift to sign bit", pack(bit.lshift(1, 31)), {-2147483648}},
  {"lshift count 32", pack(bit.lshift(1, 32)), {1}},
  {"lshift negative count", pack(bit.lshift(1, -1)), {-2147483648}},
  {"rshift logical", pack(bit.rshift(-1, 28)), {15}},
  {"rshift 0", pack(bit.rshift(-16, 0)), {-16}},
  {"arshift keeps sign", pack(bit.arshift(-256, 4)), {-16}},
  {"arshift positive", pack(bit.arshift(0x7fffffff, 30)), {1}},
  {"band many", pack(bit.band(0xff, 0x0f0f, 0x3c)), {0x0c}},
  {"band one", pack(bit.band(0xffffffff)), {-1}},
  {"bor", pack(bit.bor(1, 2, 4, 0x80000000)), {-2147483641}},
  {"bxor", pack(bit.bxor(0xff00, 0x0ff0)), {0xf0f0}},
  {"bxor self", pack(bit.bxor(12345, 12345)), {0}},
  {"bnot 0", pack(bit.bnot(0)), {-1}},
  {"bnot", pack(bit.bnot(0x0f)), {-16}},
  {"rol", pack(bit.rol(0x12345678, 8)), {0x34567812}},
  {"rol wraps sign", pack(bit.rol(0x80000001, 1)), {3}},
  {"rol 32", pack(bit.rol(0x12345678, 32)), {0x12345678}},
  {"ror", pack(bit.ror(0x12345678, 8)), {0x78123456}},
  {"ror to sign", pack(bit.ror(1, 1)), {-2147483648}},
  {"ror 0", pack(bit.ror(7, 0)), {7}},
  {"bswap", pack(bit.bswap(0x12345678)), {0x78563412}},
  {"bswap sign", pack(bit.bswap(0xff)), {-16777216}},
  {"tohex default", pack(bit.tohex(255)), {"000000ff"}},
  {"tohex negative value", pack(bit.tohex(-1)), {"ffffffff"}},
  {"tohex digits", pack(bit.tohex(0x12345678, 4)), {"5678"}},
  {"tohex upper", pack(bit.tohex(0xabcdef, -6)), {"ABCDEF"}},
  {"tohex capped", pack(bit.tohex(1, 12)), {"00000001"}},
  {"tohex capped upper", pack(bit.tohex(0xcafe, -20)), {"0000CAFE"}},
  {"tohex zero digits", pack(bit.tohex(5, 0)), {""}},
  {"tohex 2^32", pack(bit.tohex(2 ^ 32 + 10)), {"0000000a"}},
}
for _, case in ipairs(cases) do same(case[1], case[2], pack(unpack(case[3]))) end

-- The results agree with the unsigned operators once read as signed.
local function signed(x) return x >= 2 ^ 31 and x - 2 ^ 32 or x end
for _, a in ipairs({0, 1, -1, 0x7fffffff, 0x80000000, 123456789, -98765.5, 2 ^ 40 + 3}) do
  for _, b in ipairs({0, 3, 31, 0xf0f0f0f0, -2}) do
    same("band " .. a .. " " .. b, pack(bit.band(a, b)), pack(signed(a & b)))
    same("bor " .. a .. " " .. b, pack(bit.bor(a, b)), pack(signed(a | b)))
    same("bxor " .. a .. " " .. b, pack(bit.bxor(a, b)), pack(signed(a ^^ b)))
    same("lshift " .. a .. " " .. b, pack(bit.lshift(a, b)), pack(signed(a << b)))
    same("rshift " .. a .. " " .. b, pack(bit.rshift(a, b)), pack(signed(a >> b)))
  end
  same("bnot " .. a, pack(bit.bnot(a)), pack(signed(~a)))
end

fails("no argument", function() bit.band() end, "bad argument #1 to 'band' (number expected, got no value)")
fails("bad second", function() bit.bor(1, {}) end, "bad argument #2 to 'bor' (number expected, got table)")
fails("missing count", function() bit.lshift(1) end, "bad argument #2 to 'lshift' (number expected, got no value)")
fails("bad digits", function() bit.tohex(1, "x") end, "bad argument #2 to 'tohex' (number expected, got string)")

-- A loader the script put into package.preload wins over the built-in module.
package.loaded.bit = nil
package.preload.bit = function() return "mine" end
assert(require("bit") == "mine", "the script's preload entry comes first")
