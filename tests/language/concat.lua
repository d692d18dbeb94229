-- Concatenation of strings and numbers, long chains, and the concatenation error.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function id(x) return x end
local cases = {
  {"1 .. 2", id(1) .. id(2), "12"},
  {"1.5 .. ''", id(1.5) .. id(""), "1.5"},
  {"'' .. 2", id("") .. id(2), "2"},
  {"'' .. ''", id("") .. id(""), ""},
  {"chain", id("a") .. id(1) .. id("b") .. id(2.25) .. id("c"), "a1b2.25c"},
  {"1/3", id(1 / 3) .. "", "0.33333333333333"},
  {"large number", id(2 ^ 53) .. "", "9.007199254741e+15"},
  {"negative zero", id(-0) .. "", "-0"},
  {"embedded NUL", id("a\0b") .. id("c"), "a\0bc"},
  {"empty in the middle", id("a") .. id("") .. id("b"), "ab"},
}
check.rows("cases", cases, function(c)
  assert(c[2] == c[3], c[1] .. ": got " .. c[2])
end)
assert(#(id("a\0b") .. id("\0")) == 4, "NUL bytes are kept")

-- A long chain concatenates in one piece.
local parts = {}
for i = 1, 200 do parts[i] = i end
local s = parts[1] .. parts[2] .. parts[3] .. parts[4] .. parts[5] .. parts[6] .. parts[7] .. parts[8]
assert(s == "12345678", "eight pieces: " .. s)
local acc = ""
for i = 1, 200 do acc = acc .. parts[i] .. "," end
assert(#acc == 9 + 90 * 2 + 101 * 3 + 200, "accumulated length " .. #acc)
assert(string.sub(acc, 1, 6) == "1,2,3," and string.sub(acc, -8) == "199,200,", "accumulated text")

-- The error names the operand that is neither a string nor a number.
fails("string .. table", function() return "a" .. {} end, "attempt to concatenate a table value")
fails("table .. string", function() local t = {}; return t .. "a" end, "attempt to concatenate local 't' (a table value)")
fails("nil in the middle", function() local x; return "a" .. x .. "b" end, "attempt to concatenate local 'x' (a nil value)")
fails("number .. boolean", function() return 1 .. true end, "attempt to concatenate a boolean value")
fails("global nil", function() return undefined_global .. "x" end, "attempt to concatenate global 'undefined_global' (a nil value)")
