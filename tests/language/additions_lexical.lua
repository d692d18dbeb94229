-- Lexical additions and rules: interpolation pieces, escapes, long brackets, line counting
-- in messages, $ tokens and the operator spellings.
local check = dofile("../fixtures/check.lua")

local function message(src)
  local f, err = loadstring(src, "=src")
  assert(f == nil, "expected an error for " .. src)
  return err
end

local messages = {
  {"x = 1\r\n\r\nx = =", "src:3: unexpected symbol near '='"},
  {"x = 1\n\r\n\rx = =", "src:3: unexpected symbol near '='"},
  {"x = 1\n\nx = =", "src:3: unexpected symbol near '='"},
  {"x = [[ a [[ b ]]", "src:1: nesting of [[...]] is deprecated near '['"},
  {"x = [=x", "src:1: invalid long string delimiter near '[='"},
  {"x = 3..2", "src:1: malformed number near '3..2'"},
  {"x = 1e+", "src:1: malformed number near '1e+'"},
  {"x = 'abc", "src:1: unfinished string near '<eof>'"},
  {"x = \"\\x4\"", "src:1: escape sequence wrong size (2 or 4 digits) near '\"'"},
  {"x = \"\\u12345\"", "src:1: escape sequence wrong size (4 or 6 digits) near '\"'"},
  {"x = a ! b", "src:1: unexpected symbol near '~'"},
}
check.rows("messages", messages, function(c)
  local got = message(c[1])
  assert(got == c[2], string.format("%q: got %q", c[1], got))
end)

-- Long brackets of level 1 may hold [[ freely; a first newline is dropped.
assert([=[a[[b]]c]=] == "a[[b]]c", "level 1 long string")
assert([[
x]] == "x", "first newline of a long string")
--[=[ a comment with [[ inside ]=]

-- Numerals.
assert(0x10 == 16 and 1e2 == 100 and .5 == 0.5 and 3. == 3, "numerals")

-- Interpolation: pieces, the closing backslash, and a later backslash closing an open one.
local a, b = 2, 3
assert("\$a\" == "2", "only an interpolated value")
assert("[\$a * b\]" == "[6]", "interpolation with an operator")
assert("\$"x"\" == "x", "string inside an interpolation")
assert("\$a\\$b\" == "23", "two openers in a row")
local nested = "<\$ "(" .. "\$a\" .. ")" \>"
assert(nested == "<(2)>", "interpolation inside interpolation: " .. nested)
-- An opener without its closing backslash just ends the piece: "a\$b is "a" .. b.
local f = loadstring('local b = 5 return "a\\$b')
assert(f() == "a5", "an opener without a closing backslash")

-- != and ! spellings.
assert((1 != 2) == (1 ~= 2) and !0 == ~0, "operator spellings")
