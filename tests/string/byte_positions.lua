-- string.byte with one position (or none) reads one byte without the range loop: every kind of
-- position must give what the same position given as start and end gives, which a byte-by-byte
-- model of the position rules confirms; arguments that are not numbers raise the same errors.
local check = dofile("../fixtures/check.lua")

local subject = "he\0l\255o"

-- The bytes from i to j by the position rules: negative counts from the end, clipped to the string.
local function model(s, i, j)
  local l = #s
  if i < 0 then i = i + l + 1 end
  if j < 0 then j = j + l + 1 end
  if i < 1 then i = 1 end
  if j > l then j = l end
  local out = {n = 0}
  for k = i, j do
    out.n = out.n + 1
    out[out.n] = s:sub(k, k):byte(1, 1)
  end
  return out
end

local positions = {}
for i = -9, 9 do positions[#positions + 1] = {i, i} end
-- Numbers that convert (rounded to the nearest integer, ties to even) and numeric strings.
for _, p in ipairs({{2.5, 2}, {3.5, 4}, {-1.4, -1}, {"3", 3}, {" -2 ", -2}, {"0x2", 2}}) do positions[#positions + 1] = p end

check.rows("one position", positions, function(case)
  local given, as_integer = case[1], case[2]
  local want = model(subject, as_integer, as_integer)
  check.same("byte(s, " .. tostring(given) .. ")", check.pack(string.byte(subject, given)), want)
  check.same("byte(s, " .. tostring(given) .. ", nil)", check.pack(string.byte(subject, given, nil)), want)
  check.same("byte(s, i, i) for " .. tostring(given), check.pack(string.byte(subject, given, given)), want)
  check.same("method with " .. tostring(given), check.pack(subject:byte(given)), want)
end)

check.rows("no position", {{subject}, {""}, {"x"}, {123}}, function(case)
  local s = case[1]
  check.same("byte of " .. tostring(s), check.pack(string.byte(s)), model(tostring(s), 1, 1))
  check.same("byte of " .. tostring(s) .. " with nil", check.pack(string.byte(s, nil)), model(tostring(s), 1, 1))
end)

check.rows("errors", {
  {function() return string.byte(subject, {}) end, "bad argument #2 to 'byte' (number expected, got table)"},
  {function() return string.byte(subject, "x") end, "bad argument #2 to 'byte' (number expected, got string)"},
  {function() return string.byte({}, 1) end, "bad argument #1 to 'byte' (string expected, got table)"},
  {function() return string.byte() end, "bad argument #1 to 'byte' (string expected, got no value)"},
  {function() return string.byte(subject, 1, {}) end, "bad argument #3 to 'byte' (number expected, got table)"},
}, function(case)
  check.fails(case[2], case[1], case[2])
end)
