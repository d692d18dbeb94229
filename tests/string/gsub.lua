-- string.gsub: replacement strings with escapes, tables, functions, the count limit, anchors
-- and the errors of the replacement argument.

local check = dofile("../fixtures/check.lua")
local fails, rows = check.fails, check.rows

local function check(name, got_s, got_n, want_s, want_n)
  assert(got_s == want_s and got_n == want_n,
    name .. ": expected " .. ("%q"):format(want_s) .. " " .. tostring(want_n) ..
    ", got " .. ("%q"):format(tostring(got_s)) .. " " .. tostring(got_n))
end

local lookup = setmetatable({a = "A", n = 7}, {__index = function(_, k) if k == "z" then return "Z" end end})

local cases = {
  {"empty pattern", {"abc", "", "-"}, "-a-b-c-", 4},
  {"limit", {"hello world", "o", "0", 1}, "hell0 world", 1},
  {"limit zero", {"hello", "l", "L", 0}, "hello", 0},
  {"limit negative", {"hello", "l", "L", -1}, "hello", 0},
  {"whole match", {"abc", "%w", "%1%1"}, "aabbcc", 3},
  {"percent zero", {"abc", "b", "[%0]"}, "a[b]c", 1},
  {"captures swapped", {"hello world", "(%w+) (%w+)", "%2 %1"}, "world hello", 1},
  {"escaped percent", {"50", "%d+", "%%%0"}, "%50", 1},
  {"other escape", {"a", "a", "%x"}, "x", 1},
  {"trailing percent", {"x", "x", "%"}, "\0", 1},
  {"position capture", {"abc", "()b", "%1"}, "a2c", 1},
  {"number replacement", {"a-b", "-", 7}, "a7b", 1},
  {"number subject", {12321, "2", "x"}, "1x3x1", 2},
  {"anchored", {"aaa", "^a", "b"}, "baa", 1},
  {"anchored fails", {"baa", "^a", "b"}, "baa", 0},
  {"anchored empty", {"abc", "^", ">"}, ">abc", 1},
  {"table nil keeps", {"abc", "b", {}}, "abc", 1},
  {"table lookup", {"a-b-a", "%a", lookup}, "A-b-A", 3},
  {"table metamethod", {"xz", "%a", lookup}, "xZ", 2},
  {"table number value", {"n", "n", lookup}, "7", 1},
  {"table first capture", {"k=v", "(%w)=(%w)", {k = "K"}}, "K", 1},
  {"function", {"abc", "%w", function(c) return c:upper() .. "." end}, "A.B.C.", 3},
  {"function false keeps", {"abc", "b", function() return false end}, "abc", 1},
  {"function captures", {"a=1,b=2", "(%w)=(%w)", function(k, v) return v .. k end}, "1a,2b", 2},
  {"function number", {"ab", "b", function() return 2.5 end}, "a2.5", 1},
  {"zero bytes kept", {"a\0b\0", "%z", "<%0>"}, "a<\0>b<\0>", 2},
  {"repl zero bytes kept", {"ab", "b", "\0\0"}, "a\0\0", 1},
  {"no match", {"abc", "x", "y"}, "abc", 0},
  {"empty subject", {"", "x*", "y"}, "y", 1},
  {"long subject", {string.rep("ab", 1000), "b", ""}, string.rep("a", 1000), 1000},
}

rows("cases", cases, function(case)
  local s, n = string.gsub(unpack(case[2], 1, 4))
  check(case[1], s, n, case[3], case[4])
end)

local errors = {
  {"bad replacement type", function() return string.gsub("abc", "b", true) end,
    "bad argument #3 to 'gsub' (string/function/table expected)"},
  {"missing replacement", function() return string.gsub("abc", "b") end,
    "bad argument #3 to 'gsub' (string/function/table expected)"},
  {"function returns table", function() return string.gsub("abc", "b", function() return {} end) end,
    "invalid replacement value (a table)"},
  {"table holds boolean true", function() return string.gsub("abc", "b", {b = true}) end,
    "invalid replacement value (a boolean)"},
  {"capture index in replacement", function() return string.gsub("abc", "b", "%2") end, "invalid capture index"},
  {"bad pattern", function() return string.gsub("abc", "[", "") end, "malformed pattern (missing ']')"},
}
rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)
