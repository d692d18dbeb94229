-- string.format: every conversion, flags, width and precision, %q, and the format errors.
-- Bytes after an embedded zero are kept by %s and %c.

local check = dofile("../fixtures/check.lua")
local fails = check.fails

local cases = {
  {"mixed", {"%5.2f|%-3d|%x", 3.14159, 7, 255}, " 3.14|7  |ff"},
  {"hex wraps to 32 bits", {"%x", 2^32 + 5}, "5"},
  {"hex of negative", {"%x", -1}, "ffffffff"},
  {"upper hex", {"%X", 3054}, "BEE"},
  {"octal", {"%o", 8}, "10"},
  {"unsigned", {"%u", -1}, "4294967295"},
  {"d truncates", {"%d", 3.9}, "3"},
  {"d truncates negative", {"%d", -3.9}, "-3"},
  {"i", {"%i", 42}, "42"},
  {"d string argument", {"%d", "12"}, "12"},
  {"d flags", {"%+05d", 42}, "+0042"},
  {"d space flag", {"% d", 42}, " 42"},
  {"d largest", {"%d", 2147483647}, "2147483647"},
  {"c", {"%c%c", 72, 105}, "Hi"},
  {"c zero kept", {"%c", 0}, "\0"},
  {"c width", {"%3c", 65}, "  A"},
  {"e", {"%e", 12345.678}, "1.234568e+04"},
  {"E precision", {"%.2E", 0.000123}, "1.23E-04"},
  {"f", {"%f", 1.5}, "1.500000"},
  {"g", {"%g", 100000000000000}, "1e+14"},
  {"G", {"%G", 1e-10}, "1E-10"},
  {"g alternate", {"%#g", 1}, "1.00000"},
  {"wide precision", {"%99.99f", 1}, "1." .. string.rep("0", 99)},
  {"wide width", {"%99d", 1}, string.rep(" ", 98) .. "1"},
  {"s", {"%s|%s", "a", 12}, "a|12"},
  {"s width", {"[%5s][%-5s]", "ab", "ab"}, "[   ab][ab   ]"},
  {"s precision", {"%.3s", "abcdef"}, "abc"},
  {"s long", {"%s", string.rep("a", 100)}, string.rep("a", 100)},
  {"s long zeros", {"%s", string.rep("a\0", 60)}, string.rep("a\0", 60)},
  {"s short zeros kept", {"%s", "a\0b"}, "a\0b"},
  {"s precision counts zeros", {"%.2s", "\0bc"}, "\0b"},
  {"s width counts zeros", {"%4s", "a\0"}, "  a\0"},
  {"percent", {"100%%"}, "100%"},
  {"text zeros kept", {"a\0%d\0b", 1}, "a\0" .. "1\0b"},
  {"q", {"%q", 'a"b\n'}, '"a\\"b\\\n"'},
  {"q specials", {"%q", "\\\r\0x"}, '"\\\\\\r\\000x"'},
  {"q number", {"%q", 12}, '"12"'},
  {"q ignores width", {"%10q", "a"}, '"a"'},
  {"five flags", {"%-+ #0d", 1}, "+1"},
}

check.rows("cases", cases, function(case)
  local got = string.format(unpack(case[2]))
  assert(got == case[3], case[1] .. ": expected " .. ("%q"):format(case[3]) .. ", got " .. ("%q"):format(got))
end)

-- %q reads back as the same string.
local tricky = "line1\nq\"uote\\ \r zero\0 end\255"
assert(loadstring("return " .. string.format("%q", tricky))() == tricky, "q round trip")

local errors = {
  {"width too long", function() return string.format("%123d", 1) end, "invalid format (width or precision too long)"},
  {"precision too long", function() return string.format("%.123f", 1) end, "invalid format (width or precision too long)"},
  {"repeated flags", function() return string.format("%------d", 1) end, "invalid format (repeated flags)"},
  {"invalid option", function() return string.format("%y", 1) end, "invalid option '%y' to 'format'"},
  {"length modifier refused", function() return string.format("%ld", 1) end, "invalid option '%l' to 'format'"},
  {"missing argument", function() return string.format("%d %d", 1) end, "bad argument #3 to 'format' (number expected, got no value)"},
  -- Regression: past 512 bytes of output the buffer's pieces sit on the stack above the
  -- arguments, and a missing argument was read from there (%q quoted a piece of the result).
  {"missing argument after a long text, q", function() return string.format(string.rep("x", 600) .. "%q") end, "bad argument #2 to 'format' (string expected, got no value)"},
  {"missing argument after a long text, s", function() return string.format("%s" .. string.rep("y", 700) .. "%s", "a") end, "bad argument #3 to 'format' (string expected, got no value)"},
  {"missing argument after a long text, d", function() return string.format(string.rep("z", 1100) .. "%d") end, "bad argument #2 to 'format' (number expected, got no value)"},
  {"wrong argument", function() return string.format("%d", "x") end, "bad argument #2 to 'format' (number expected, got string)"},
  {"s of table", function() return string.format("%s", {}) end, "bad argument #2 to 'format' (string expected, got table)"},
  {"q of nil", function() return string.format("%q", nil) end, "bad argument #2 to 'format' (string expected, got nil)"},
}
check.rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)

-- A lone '%' at the end is an invalid option whose byte is the terminating zero.
local ok, msg = pcall(string.format, "abc%")
assert(not ok and msg:find("invalid option '%", 1, true), "trailing percent: " .. tostring(msg))
