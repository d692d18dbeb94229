-- string.format "%f" items written without the C library give the C library's text: the same
-- conversion with the '+' flag still goes through it and differs only by the plus sign. Ties,
-- values next to ties, large and tiny magnitudes and negative zero are covered.

local check = dofile("../fixtures/check.lua")

local values = {0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, -0.125, 0.0005, -0.0005, 0.0015, 1 / 3, -2 / 3,
                0.9995, 9.9995, 1e-7, -1e-7, 1e-300, 123456.789, 4503599.6, 1e15, 1e16, -1e16, 2^52, 2^53,
                2^52 - 0.5, 1e300, 1 / 0, -1 / 0, 0.1 + 0.2, 2^31, -2^31, 4503599627.3705, 450359962.73705}
for i = 1, 150 do
  values[#values + 1] = i / 7
  values[#values + 1] = -i / 128  -- exact binary fractions: many ties
  values[#values + 1] = (i * 7919 % 100000) / 1000 + 0.0005
end
local forms = {"%.3f", "%f", "%.0f", "%.1f", "%.2f", "%.9f", "%.10f", "%.20f", "%0.3f", "%-.4f"}
local agree = {}
for _, f in ipairs(forms) do
  for _, v in ipairs(values) do agree[#agree + 1] = {f, v} end
end
check.rows("agree", agree, function(case)
  local f, v = case[1], case[2]
  local through_library = "%+" .. f:sub(2)
  local want = (string.format(through_library, v):gsub("^%+", ""))
  check.same(f .. " of " .. string.format("%.17g", v), check.pack(string.format(f, v)), check.pack(want))
end)

local cases = {
  {"width", {"[%8.3f]", -1.5}, "[  -1.500]"},
  {"zero padding after the sign", {"%09.2f", -3.14159}, "-00003.14"},
  {"zero padding", {"%07.2f", 3.14159}, "0003.14"},
  {"left justified", {"[%-8.1f]", 2.25}, "[2.2     ]"},
  {"tie to even", {"%.0f|%.0f|%.2f", 0.5, 1.5, 0.125}, "0|2|0.12"},
  {"negative zero", {"%.3f", -0.0001}, "-0.000"},
  {"default precision", {"%f", 1 / 8}, "0.125000"},
  {"infinity is left to the C library", {"%.1f", 1 / 0}, "inf"},
}
check.rows("cases", cases, function(case)
  check.same(case[1], check.pack(string.format(unpack(case[2]))), check.pack(case[3]))
end)
