-- The math library: the wrappers over the C functions, min/max, frexp/ldexp, the constants,
-- random/randomseed and the argument errors (argument 2 is read before argument 1).
local check = dofile("../fixtures/check.lua")
local fails, pack = check.fails, check.pack

local function near(a, b) return math.abs(a - b) < 1e-12 end

local exact = {
  {"floor", pack(math.floor(-3.5)), {-4}},
  {"ceil", pack(math.ceil(-3.5)), {-3}},
  {"floor integral", pack(math.floor(7)), {7}},
  {"modf", pack(math.modf(-3.5)), {-3, -0.5}},
  {"modf positive", pack(math.modf(2.25)), {2, 0.25}},
  {"fmod", pack(math.fmod(7, 3)), {1}},
  {"fmod negative", pack(math.fmod(-7, 3)), {-1}},
  {"mod", pack(math.mod(7, 3)), {1}},
  {"abs", pack(math.abs(-2.5)), {2.5}},
  {"max", pack(math.max(1, 5, 3)), {5}},
  {"max first wins ties", pack(math.max(2, 2)), {2}},
  {"min", pack(math.min(4, -1, 3)), {-1}},
  {"min single", pack(math.min(2)), {2}},
  {"string arguments", pack(math.max("10", 9)), {10}},
  {"sqrt", pack(math.sqrt(16)), {4}},
  {"pow", pack(math.pow(2, 10)), {1024}},
  {"exp 0", pack(math.exp(0)), {1}},
  {"log 1", pack(math.log(1)), {0}},
  {"log10", pack(math.log10(1000)), {3}},
  {"frexp", pack(math.frexp(8)), {0.5, 4}},
  {"frexp zero", pack(math.frexp(0)), {0, 0}},
  {"ldexp", pack(math.ldexp(0.5, 4)), {8}},
  {"ldexp rounds exponent", pack(math.ldexp(1, 2.6)), {8}},
  {"deg", pack(math.deg(math.pi)), {180}},
  {"rad", pack(math.rad(180)), {math.pi}},
}
check.rows("exact", exact, function(case)
  local got, want = case[2], case[3]
  assert(got.n == #want, case[1] .. ": " .. got.n .. " results")
  for i = 1, #want do assert(got[i] == want[i], case[1] .. " #" .. i .. ": got " .. tostring(got[i])) end
end)

local approx = {
  {"sin", math.sin(math.pi / 2), 1}, {"cos", math.cos(0), 1}, {"tan", math.tan(math.pi / 4), 1},
  {"asin", math.asin(1), math.pi / 2}, {"acos", math.acos(1), 0}, {"atan", math.atan(1), math.pi / 4},
  {"atan2", math.atan2(1, -1), 3 * math.pi / 4}, {"sinh", math.sinh(1), (math.exp(1) - math.exp(-1)) / 2},
  {"cosh", math.cosh(1), (math.exp(1) + math.exp(-1)) / 2}, {"tanh", math.tanh(0.5), math.sinh(0.5) / math.cosh(0.5)},
  {"exp", math.exp(1), 2.718281828459045},
}
check.rows("approx", approx, function(case) assert(near(case[2], case[3]), case[1] .. ": got " .. case[2]) end)

assert(math.pi == 3.141592653589793, "pi")
assert(math.huge > 1e308 and -math.huge < -1e308, "huge")
assert(math.huge == 1 / 0, "huge is infinity")
assert(math.mod == math.fmod, "mod is fmod")
local nan = math.sqrt(-1)
assert(nan ~= nan, "sqrt(-1) is NaN")
nan = math.log(-1)
assert(nan ~= nan, "log(-1) is NaN")
assert(math.log(0) == -math.huge, "log(0)")

-- random
for _ = 1, 200 do
  local r = math.random()
  assert(r >= 0 and r < 1, "random in [0, 1)")
  local k = math.random(6)
  assert(k >= 1 and k <= 6 and k == math.floor(k), "random(6)")
  local m = math.random(-3, 3)
  assert(m >= -3 and m <= 3 and m == math.floor(m), "random(-3, 3)")
  assert(math.random(1) == 1, "random(1)")
  assert(math.random(3, 3) == 3, "random(3, 3)")
end
local seen = {}
for _ = 1, 500 do seen[math.random(4)] = true end
assert(seen[1] and seen[2] and seen[3] and seen[4], "random(4) reaches every value")

math.randomseed(42)
local first = {}
for i = 1, 10 do first[i] = math.random() end
math.randomseed(42)
for i = 1, 10 do assert(math.random() == first[i], "randomseed repeats the sequence") end
math.randomseed(43)
local differs = false
for i = 1, 10 do if math.random() ~= first[i] then differs = true end end
assert(differs, "another seed gives another sequence")

local errors = {
  {"random 0", function() return math.random(0) end, "bad argument #1 to 'random' (interval is empty)"},
  {"random reversed", function() return math.random(5, 1) end, "bad argument #2 to 'random' (interval is empty)"},
  {"random too many", function() return math.random(1, 2, 3) end, "wrong number of arguments"},
  {"atan2 reads arg 2 first", function() return math.atan2("a", "b") end,
    "bad argument #2 to 'atan2' (number expected, got string)"},
  {"pow reads arg 2 first", function() return math.pow({}, nil) end,
    "bad argument #2 to 'pow' (number expected, got nil)"},
  {"fmod reads arg 2 first", function() return math.fmod(nil) end,
    "bad argument #2 to 'fmod' (number expected, got no value)"},
  {"ldexp reads arg 2 first", function() return math.ldexp("x", "y") end,
    "bad argument #2 to 'ldexp' (number expected, got string)"},
  {"max no value", function() return math.max() end, "bad argument #1 to 'max' (number expected, got no value)"},
  {"min bad later", function() return math.min(1, 2, "z") end, "bad argument #3 to 'min' (number expected, got string)"},
  {"floor table", function() return math.floor({}) end, "bad argument #1 to 'floor' (number expected, got table)"},
  {"randomseed", function() return math.randomseed() end,
    "bad argument #1 to 'randomseed' (number expected, got no value)"},
}
check.rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)

-- "wrong number of arguments" carries the caller's position.
local ok, msg = pcall(function() return math.random(1, 2, 3) end)
assert(not ok and msg:match("^[^:]+:%d+: wrong number of arguments$"), "random position prefix: " .. tostring(msg))
