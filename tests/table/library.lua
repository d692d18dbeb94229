-- The table library: concat, insert, remove, maxn, getn, setn, foreach and foreachi.

local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function list(t, n)
  local parts = {}
  for i = 1, n or #t do parts[i] = tostring(t[i]) end
  return "{" .. table.concat(parts, ",") .. "}"
end

-- concat
local concats = {
  {"separator", {{1, 2, 3}, ", "}, "1, 2, 3"},
  {"empty", {{}, "x"}, ""},
  {"range", {{1, 2, 3}, "", 2, 3}, "23"},
  {"empty range", {{1, 2, 3}, "-", 3, 2}, ""},
  {"single", {{"a"}, "-"}, "a"},
  {"numbers as text", {{1.5, 10}}, "1.510"},
  {"explicit nil end", {{"a", "b"}, "+", 1, nil}, "a+b"},
  {"zero bytes", {{"a\0", "b"}, "\0"}, "a\0\0b"},
  {"many", {(function() local t = {} for i = 1, 1000 do t[i] = i % 10 end return t end)()},
    string.rep("1234567890", 100)},
}
check.rows("concats", concats, function(case)
  local got = table.concat(unpack(case[2], 1, 4))
  assert(got == case[3], "concat " .. case[1] .. ": got " .. ("%q"):format(got))
end)

-- raw access: metamethods are not consulted
local proxy = setmetatable({}, {__index = function() return "m" end, __newindex = function() error("newindex used") end})
table.insert(proxy, "v")
assert(rawget(proxy, 1) == "v", "insert is raw")

-- insert
local t = {"a", "b"}
table.insert(t, 1, "v")
assert(list(t) == "{v,a,b}", "insert front: " .. list(t))
table.insert(t, "z")
assert(list(t) == "{v,a,b,z}", "insert append: " .. list(t))
table.insert(t, 3, "m")
assert(list(t) == "{v,a,m,b,z}", "insert middle: " .. list(t))
t = {"a", "b"}
table.insert(t, 10, "v")
assert(t[10] == "v" and t[3] == nil and t[2] == "b", "insert beyond end moves nothing")
t = {"a", "b"}
table.insert(t, 0, "v")
assert(t[0] == "v" and t[1] == nil and t[2] == "a" and t[3] == "b", "insert at 0 shifts through the same loop")

-- remove
local function capture(...) return {n = select("#", ...), ...} end
local r = capture(table.remove({}))
assert(r.n == 0, "remove empty returns nothing")
t = {1, 2, 3}
r = capture(table.remove(t))
assert(r.n == 1 and r[1] == 3 and list(t) == "{1,2}" and t[3] == nil, "remove last")
t = {1, 2, 3}
r = capture(table.remove(t, 1))
assert(r.n == 1 and r[1] == 1 and list(t, 3) == "{2,3,nil}", "remove first")
t = {1, 2, 3}
r = capture(table.remove(t, 5))
assert(r.n == 0 and list(t) == "{1,2,3}", "remove beyond")
t = {1, 2, 3}
r = capture(table.remove(t, 0))
assert(r.n == 0 and list(t) == "{1,2,3}", "remove at 0")

-- maxn, getn, setn
assert(table.maxn({[1] = true, [7.5] = true, x = 1}) == 7.5, "maxn fractional")
assert(table.maxn({}) == 0, "maxn empty")
assert(table.maxn({[-3] = 1, ["9"] = 1}) == 0, "maxn ignores negative and string keys")
assert(table.maxn({1, 2, [100] = 3}) == 100, "maxn hash key")
assert(table.getn({1, 2}) == 2, "getn")

-- foreach and foreachi
assert(table.foreachi({10, 20}, function(i, v) if v == 20 then return i end end) == 2, "foreachi result")
local seen = {}
assert(table.foreachi({"a", "b"}, function(i, v) seen[#seen + 1] = i .. v end) == nil, "foreachi no result")
assert(table.concat(seen, ",") == "1a,2b", "foreachi order")
local sum = 0
assert(table.foreach({a = 1, b = 2, 3}, function(k, v) sum = sum + v end) == nil, "foreach no result")
assert(sum == 6, "foreach visits every pair")
assert(table.foreach({x = "found"}, function(k, v) return k .. v end) == "xfound", "foreach result")

local errors = {
  {"concat bad value", function() return table.concat({1, {}, 3}) end,
    "invalid value (table) at index 2 in table for 'concat'"},
  {"concat nil hole", function() return table.concat({1, 2}, "", 1, 3) end,
    "invalid value (nil) at index 3 in table for 'concat'"},
  {"concat not table", function() return table.concat("x") end,
    "bad argument #1 to 'concat' (table expected, got string)"},
  {"concat bad sep", function() return table.concat({}, {}) end,
    "bad argument #2 to 'concat' (string expected, got table)"},
  {"insert no value", function() return table.insert({}) end, "wrong number of arguments to 'insert'"},
  {"insert too many", function() return table.insert({}, 1, 2, 3) end, "wrong number of arguments to 'insert'"},
  {"insert bad pos", function() return table.insert({}, "x", 2) end,
    "bad argument #2 to 'insert' (number expected, got string)"},
  {"setn", function() return table.setn({}, 1) end, "'setn' is obsolete"},
  {"foreach not function", function() return table.foreach({}, 1) end,
    "bad argument #2 to 'foreach' (function expected, got number)"},
  {"getn not table", function() return table.getn(nil) end,
    "bad argument #1 to 'getn' (table expected, got nil)"},
}
check.rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)
