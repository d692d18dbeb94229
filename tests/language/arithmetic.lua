-- Arithmetic operators on numbers and numeric strings, and the errors for other operands.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

-- Operands come through locals so that the compiler cannot fold them.
local function id(x) return x end
local two, three, seven, neg7, half, zero = id(2), id(3), id(7), id(-7), id(0.5), id(0)

local cases = {
  {"add", two + three, 5},
  {"sub", two - three, -1},
  {"mul", two * three, 6},
  {"div", seven / two, 3.5},
  {"mod positive", seven % three, 1},
  {"mod negative dividend", neg7 % three, 2},
  {"mod negative divisor", seven % -3, -2},
  {"mod fraction", 5.5 % two, 1.5},
  {"pow", two ^ 10, 1024},
  {"pow fraction", 4 ^ half, 2},
  {"unm", -three, -3},
  {"precedence", two + three * 4 ^ 2 / 8, 8},
  {"right assoc pow", two ^ three ^ 2, 512},
  {"unary binds tighter than pow on the left", -two ^ 2, -4},
  {"string + number", "10" + two, 12},
  {"number * string", three * "0x10", 48},
  {"string - string", " 5 " - "2", 3},
  {"string exponent", "1e2" / two, 50},
  {"unm string", -id("4"), -4},
}
check.rows("cases", cases, function(c)
  assert(c[2] == c[3], c[1] .. ": got " .. tostring(c[2]) .. ", expected " .. tostring(c[3]))
end)

-- Division and modulo by zero follow IEEE doubles; a % 0 is NaN.
assert(seven / zero == math.huge, "div by zero")
assert(neg7 / zero == -math.huge, "negative div by zero")
local nan = seven % zero
assert(nan ~= nan, "mod by zero is NaN")
local nan2 = zero / zero
assert(nan2 ~= nan2, "0/0 is NaN")

-- Results are numbers even when the operands were strings.
assert(type("1" + "2") == "number", "string arithmetic gives a number")

-- Errors name the operand that does not convert.
local t = {}
fails("table operand", function() return t + 1 end, "attempt to perform arithmetic on upvalue 't' (a table value)")
fails("bad string", function() local s = "abc"; return 1 - s end, "attempt to perform arithmetic on local 's' (a string value)")
fails("temporary table", function() return {} * 2 end, "attempt to perform arithmetic on a table value")
fails("unm nil global", function() return -nil_global end, "attempt to perform arithmetic on global 'nil_global' (a nil value)")
fails("pow boolean", function() local b = true; return 2 ^ b end, "perform arithmetic on local 'b' (a boolean value)")
-- The message carries the position of the failing instruction.
local err = fails("mod nil", function()
  local x = nil
  return x % 2
end, "attempt to perform arithmetic on local 'x' (a nil value)")
assert(string.find(err, "^[^:]+:%d+: "), "position prefix: " .. err)

-- Numbers print with 14 significant digits.
assert(tostring(1 / 3) == "0.33333333333333", "1/3 prints with %.14g")
assert(tostring(100) == "100" and tostring(-0.5) == "-0.5", "plain numbers print plainly")
