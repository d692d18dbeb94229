-- Run-time error messages: the wording, the kind and name of the variable involved, and the
-- position prefix. Each snippet is compiled with the chunk name "=t", so its prefix is "t:<line>: ".
local check = dofile("../fixtures/check.lua")

local cases = {
  -- calls
  {"call of a nil global", "f()", "attempt to call global 'f' (a nil value)"},
  {"call of a nil local", "local g; g()", "attempt to call local 'g' (a nil value)"},
  {"call of a nil field", "local t = {}; t.go()", "attempt to call field 'go' (a nil value)"},
  {"call of a nil method", "local obj = {}; obj:m()", "attempt to call method 'm' (a nil value)"},
  {"call of a missing string method", "local s = 'x'; s:nomethod()", "attempt to call method 'nomethod' (a nil value)"},
  {"call of a nil upvalue", "local g; local function f() g() end; f()", "attempt to call upvalue 'g' (a nil value)"},
  {"call of a call result", "local function f() end; f()()", "attempt to call a nil value"},
  {"call of a number field with a numeric key", "local t = {5}; t[1]()", "attempt to call field '?' (a number value)"},
  {"call of a field with a computed key", "local t, k = {}, 'x'; t[k]()", "attempt to call field '?' (a nil value)"},
  {"call of a global copied into a local", "local h = undefined_thing; h()", "attempt to call local 'h' (a nil value)"},
  {"generic for over nil", "for k in nil do end", "attempt to call a nil value"},
  {"generic for over a nil local", "local it; for k in it do end", "attempt to call a nil value"},
  {"call of a boolean", "local t = {b = true}; t.b()", "attempt to call field 'b' (a boolean value)"},
  -- indexing
  {"index of a nil local", "local t; t.x = 1", "attempt to index local 't' (a nil value)"},
  {"index of a nil global", "return a.b.c", "attempt to index global 'a' (a nil value)"},
  {"index of a nil field", "local t = {}; t.x.y = 1", "attempt to index field 'x' (a nil value)"},
  {"index of a nil upvalue", "local u; (function() u.x = 1 end)()", "attempt to index upvalue 'u' (a nil value)"},
  {"index of a number", "local n = 3; return n.x", "attempt to index local 'n' (a number value)"},
  {"index through __index returning nil", "local t = setmetatable({}, {__index = function() end}); return t.a.b",
   "attempt to index field 'a' (a nil value)"},
  {"index of a call result", "local function f() end; return f().x", "attempt to index a nil value"},
  -- arithmetic and bitwise
  {"arithmetic on a nil field", "local t = {}; return t.x + 1", "attempt to perform arithmetic on field 'x' (a nil value)"},
  {"arithmetic on a nil local", "local x; return -x", "attempt to perform arithmetic on local 'x' (a nil value)"},
  {"arithmetic on a string that is no numeral", "local s = 'abc'; return s * 2",
   "attempt to perform arithmetic on local 's' (a string value)"},
  {"arithmetic names the second operand when the first converts", "local t = {}; return '10' + t",
   "attempt to perform arithmetic on local 't' (a table value)"},
  {"arithmetic on a table constructor", "return 1 + {}", "attempt to perform arithmetic on a table value"},
  {"arithmetic on a nil global", "return 2 ^ missing", "attempt to perform arithmetic on global 'missing' (a nil value)"},
  {"bitwise and on a table", "local t = {}; return t & 1", "attempt to perform arithmetic on local 't' (a table value)"},
  {"bitwise not on a nil upvalue", "local u; return (function() return ~u end)()",
   "attempt to perform arithmetic on upvalue 'u' (a nil value)"},
  {"shift of a boolean", "local b = true; return 1 << b", "attempt to perform arithmetic on local 'b' (a boolean value)"},
  -- length
  {"length of nil", "local x; return #x", "attempt to get length of local 'x' (a nil value)"},
  {"length of a number field", "local t = {n = 1}; return #t.n", "attempt to get length of field 'n' (a number value)"},
  -- concatenation
  {"concatenation of a table constructor", "return {} .. 'a'", "attempt to concatenate a table value"},
  {"concatenation names the table, not the string", "local t = {}; return 'a' .. t",
   "attempt to concatenate local 't' (a table value)"},
  {"concatenation of a nil global", "return 'a' .. 1 .. nothing", "attempt to concatenate global 'nothing' (a nil value)"},
  {"concatenation of a boolean field", "local t = {b = false}; return t.b .. 'x'",
   "attempt to concatenate field 'b' (a boolean value)"},
  -- comparisons (a > b is compiled as b < a, so the message names the operands in that order)
  {"two tables", "return {} < {}", "attempt to compare two table values"},
  {"two nils", "local a, b; return a <= b", "attempt to compare two nil values"},
  {"number with string", "return 1 < 'x'", "attempt to compare number with string"},
  {"string with number", "return 'x' >= 1", "attempt to compare number with string"},
  {"string with thread", "return 'a' < coroutine.create(function() end)", "attempt to compare string with thread"},
  {"table with number", "local t = {}; return t > 2", "attempt to compare number with table"},
  {"two functions", "return print < print", "attempt to compare two function values"},
  -- table keys raised by script instructions get the prefix too
  {"nil table key", "local t = {}; t[nil] = 1", "table index is nil"},
  {"NaN table key", "local t = {}; t[0/0] = 1", "table index is NaN"},
  -- the line of the failing instruction
  {"error on line 3", "local a = 1\nlocal b\nreturn a + b", "attempt to perform arithmetic on local 'b' (a nil value)", 3},
  {"error inside a function on line 2", "local function f(x)\n  return x.y\nend\nf(nil)",
   "attempt to index local 'x' (a nil value)", 2},
}

check.rows("cases", cases, function(c)
  local name, src, expected, line = c[1], c[2], c[3], c[4] or 1
  local f, err = loadstring(src, "=t")
  assert(f, name .. ": does not compile: " .. tostring(err))
  local ok, msg = pcall(f)
  assert(not ok, name .. ": no error raised")
  local want = "t:" .. line .. ": " .. expected
  assert(msg == want, name .. ": got '" .. tostring(msg) .. "', want '" .. want .. "'")
end)

print("ok")
-- expect: ok
