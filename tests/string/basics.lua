-- The simple string functions: len, sub, reverse, lower, upper, rep, byte, char, and their use
-- as methods through the string metatable.

local check = dofile("../fixtures/check.lua")
local pack, same, fails = check.pack, check.same, check.fails

local cases = {
  {"method rep", function() return ("x"):rep(3) end, {"xxx"}},
  {"method len", function() return ("abc"):len() end, {3}},
  {"len embedded zero", function() return string.len("a\0b") end, {3}},
  {"len of number", function() return string.len(123) end, {3}},
  {"sub from 2", function() return string.sub("hello", 2) end, {"ello"}},
  {"sub negative", function() return string.sub("hello", -3, -2) end, {"ll"}},
  {"sub from 0", function() return string.sub("hello", 0) end, {"hello"}},
  {"sub empty range", function() return string.sub("hello", 4, 2) end, {""}},
  {"sub past end", function() return string.sub("hello", 3, 100) end, {"llo"}},
  {"sub far negative", function() return string.sub("hello", -100, 2) end, {"he"}},
  {"sub keeps zeros", function() return string.sub("a\0b\0c", 2, 4) end, {"\0b\0"}},
  {"reverse", function() return string.reverse("abc\0d") end, {"d\0cba"}},
  {"reverse empty", function() return string.reverse("") end, {""}},
  {"lower", function() return string.lower("HeLLo 12\0X") end, {"hello 12\0x"}},
  {"upper", function() return string.upper("HeLLo 12\0x") end, {"HELLO 12\0X"}},
  {"rep zero", function() return string.rep("ab", 0) end, {""}},
  {"rep negative", function() return string.rep("ab", -3) end, {""}},
  {"rep zeros", function() return string.rep("a\0", 3) end, {"a\0a\0a\0"}},
  {"rep long", function() return #string.rep("abc", 1000) end, {3000}},
  {"byte default", function() return string.byte("ABC") end, {65}},
  {"byte last", function() return string.byte("ABC", -1) end, {67}},
  {"byte range", function() return string.byte("ABC", 1, -1) end, {65, 66, 67}},
  {"byte empty string", function() return string.byte("") end, {}},
  {"byte empty range", function() return string.byte("ABC", 3, 2) end, {}},
  {"byte high", function() return string.byte("\255\0") end, {255}},
  {"byte clipped", function() return string.byte("ABC", 0, 10) end, {65, 66, 67}},
  {"char", function() return string.char(72, 105, 0, 255) end, {"Hi\0\255"}},
  {"char none", function() return string.char() end, {""}},
  {"char rounds", function() return string.char(65.4) end, {"A"}},
}

check.rows("cases", cases, function(case)
  same(case[1], pack(case[2]()), pack(unpack(case[3])))
end)

-- The string table is the __index of the strings' metatable.
assert(getmetatable("").__index == string, "string metatable __index")
assert(("abc").upper == string.upper, "method lookup")

local errors = {
  {"char 256", function() return string.char(256) end, "bad argument #1 to 'char' (invalid value)"},
  {"char -1 second", function() return string.char(65, -1) end, "bad argument #2 to 'char' (invalid value)"},
  {"rep no count", function() return string.rep("x") end, "bad argument #2 to 'rep' (number expected, got no value)"},
  {"len of table", function() return string.len({}) end, "bad argument #1 to 'len' (string expected, got table)"},
  {"sub no start", function() return string.sub("x") end, "bad argument #2 to 'sub' (number expected, got no value)"},
  {"method bad arg", function() return ("x"):rep("y") end, "bad argument #1 to 'rep' (number expected, got string)"},
}
check.rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)
