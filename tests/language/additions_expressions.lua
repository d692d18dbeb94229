-- The expression additions: bitwise operators and their priorities, != and !, do ... end
-- functions, the pseudo-variables $ and $n, the \x and \u escapes and string interpolation.
local check = dofile("../fixtures/check.lua")

local x, y = 6, 3
local values = {
  {"1 + 2 & 3", 1 + 2 & 3, 3},
  {"1 << 2 + 3", 1 << 2 + 3, 7},
  {"~x & y", ~x & y, 1},
  {"!x & y", !x & y, 1},
  {"x ^^ y", x ^^ y, 5},
  {"x | y", x | y, 7},
  {"x >> 1", x >> 1, 3},
  {"-1 >> 28", -1 >> 28, 15},
  {"1 << 33", 1 << 33, 2},
  {"2^32 | 1", 2^32 | 1, 1},
  {"-1.9 & 3", -1.9 & 3, 3},
  {"~5", ~5, 4294967290},
  {"-2 ^ 2", -2 ^ 2, -4},
  {"x & y == 2", x & y == 2, true},
  {"x != y", x != y, true},
  {"x ~= x", x ~= x, false},
  {"not x != nil", not x != nil, true},
  {"string operand", "12" & 4, 4},
}
check.rows("values", values, function(c)
  assert(c[2] == c[3], c[1] .. ": got " .. tostring(c[2]))
end)
-- Folded and run-time results agree.
local one, two32 = 1, 2^32
assert((one << 33) == (1 << 33) and (two32 | one) == (2^32 | 1), "folding agrees with the interpreter")

-- do ... end as an expression is a function without parameters.
local f = do return 1 end
assert(f() == 1, "do-function result")
local captured = 5
local g = do return captured * 2 end
assert(g() == 10, "do-function upvalue")
assert(loadstring("g = do return ... end") == nil, "... outside a vararg function")
assert(type(do end) == "function", "empty do-function")

-- Pseudo-variables.
local n = 41
n = $ + 1
assert(n == 42, "$ names the target")
local a, b = 1, 2
a, b = $2, $1
assert(a == 2 and b == 1, "$2, $1 swap")
local t = {n = 1, list = {}}
t.n = $ + 1
assert(t.n == 2, "$ of a field")
local i = 1
t.list[i], i = "v" .. $2, $ * 10
assert(t.list[1] == "v1" and i == 10, "bare $ follows the position")
t.s = "x"
t.s = $ .. $1 .. #$
assert(t.s == "xx1", "$ with suffix operators")
for _, src in ipairs({"local y = $", "a = 1, $", "return $", "a = $2"}) do
  local ok, err = loadstring(src)
  assert(not ok and string.find(err, "pseudo-variable out of range or not in assignment", 1, true), src)
end

-- Escapes and interpolation.
assert("\x41" == "A" and "\x4142" == "AB", "\\x escapes")
assert("\u00e9" == "\195\169" and "\u01F600" == "\240\159\152\128", "\\u escapes")
assert("\0659" == "A9", "decimal escape stops after 3 digits")
local who, count = "world", 3
assert("hello \$who\!" == "hello world!", "interpolation")
assert("\$count + 1\ items" == "4 items", "interpolation keeps precedence")
assert("a\$who\b\$count\c" == "aworldb3c", "two interpolations")
assert('\$who' == "$who", "no interpolation in single quotes")
local errors = {
  {[[x = "\x414"]], "escape sequence wrong size (2 or 4 digits)"},
  {[[x = "\u00e9a"]], "escape sequence wrong size (4 or 6 digits)"},
  {[[x = "\u200000"]], "escape sequence too large"},
  {[[x = "\256"]], "escape sequence too large"},
}
check.rows("errors", errors, function(c)
  local ok, err = loadstring(c[1])
  assert(not ok and string.find(err, c[2], 1, true), c[1] .. ": " .. tostring(err))
end)
