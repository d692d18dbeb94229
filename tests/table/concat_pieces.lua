-- table.concat summing the lengths first and copying once: long lists, long pieces, numbers,
-- separators, empty pieces, ranges, errors, and a table changed by a finalizer between the
-- two passes.

local check = dofile("../fixtures/check.lua")
local fails = check.fails

local function joined(t, sep, i, j)
  local s = ""
  for k = i, j do s = s .. t[k] .. (k < j and sep or "") end
  return s
end

local short = {}
for i = 1, 3000 do short[i] = (i % 7 == 0) and "" or ("p" .. i) end
local long = {string.rep("a", 1000), "b", string.rep("c", 70000), "", string.rep("d", 300)}
local numbers = {1, 2.5, -3, 1e100, 0x10, "x"}
local cases = {
  {"many short pieces", short, "", 1, #short},
  {"many short pieces with separator", short, ", ", 1, #short},
  {"pieces longer than the block", long, "--", 1, #long},
  {"long separator", {"x", "y", "z"}, string.rep("=", 5000), 1, 3},
  {"numbers as text", numbers, "|", 1, #numbers},
  {"part of the list", short, ";", 100, 2900},
  {"one element", short, ";", 5, 5},
  {"only empty pieces", {"", "", ""}, "", 1, 3},
  {"zero bytes kept", {"a\0", "\0b"}, "\0", 1, 2},
}
check.rows("cases", cases, function(c)
  local t, sep, i, j = c[2], c[3], c[4], c[5]
  check.same(c[1], check.pack(table.concat(t, sep, i, j)), check.pack(joined(t, sep, i, j)))
end)
check.same("default range", check.pack(table.concat(short, ",")), check.pack(joined(short, ",", 1, #short)))
check.same("empty range", check.pack(table.concat(short, ",", 10, 9)), check.pack(""))
check.same("largest indices", check.pack(table.concat({[2147483647] = "z"}, ",", 2147483647, 2147483647)),
           check.pack("z"))

fails("bad element after many good ones", function()
  local t = {}
  for i = 1, 5000 do t[i] = "piece" end
  t[4000] = {}
  return table.concat(t, ",")
end, "invalid value (table) at index 4000 in table for 'concat'")
fails("hole", function() return table.concat({"a", "b"}, "", 1, 3) end,
      "invalid value (nil) at index 3 in table for 'concat'")

-- The block for the result is allocated between the passes; a finalizer that runs then may
-- change the table, and the result holds what the table holds after it.
local t = {}
for i = 1, 20000 do t[i] = "e" end
local changed = false
local function arm()
  local u = newproxy(true)
  getmetatable(u).__gc = function() t[20000] = "LAST"; changed = true end
end
collectgarbage("setpause", 100)
collectgarbage("setstepmul", 1000)
for _ = 1, 20 do
  arm()
  local s = table.concat(t)
  assert(#s == 19999 + (s:sub(-4) == "LAST" and 4 or 1), "length " .. #s)
  if changed then break end
end
collectgarbage("setpause", 200)
collectgarbage("setstepmul", 200)
