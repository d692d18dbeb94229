-- table.concat of a list holding only strings reads the table's cells directly, and falls back
-- to the conversion through the interface when it meets anything else: pieces and separators of
-- every short length, elements in the hash part, a number or a bad value only at the end, and a
-- finalizer that puts a number where a string was between measuring and copying.

local check = dofile("../fixtures/check.lua")

local alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"

local function joined(t, sep, i, j)
  local s = ""
  for k = i, j do s = s .. t[k] .. (k < j and sep or "") end
  return s
end

for len = 0, 40 do
  local piece = alphabet:sub(1, len)
  for _, sep_len in ipairs({0, 1, 8, 9, 17}) do
    local sep = alphabet:sub(-sep_len - 1, -2)
    local t = {}
    for k = 1, 20 do t[k] = k % 2 == 0 and piece or piece:reverse() end
    check.same("piece " .. len .. " sep " .. sep_len, check.pack(table.concat(t, sep)), check.pack(joined(t, sep, 1, 20)))
  end
end

-- Filled from the top down, the keys go to the hash part.
local hashed = {}
for k = 300, 1, -1 do hashed[k] = "h" .. k end
check.same("elements in the hash part", check.pack(table.concat(hashed, ",", 1, 300)),
           check.pack(joined(hashed, ",", 1, 300)))
check.same("range across both parts", check.pack(table.concat(hashed, ",", 250, 300)),
           check.pack(joined(hashed, ",", 250, 300)))

local mixed = {}
for k = 1, 100 do mixed[k] = "s" .. k end
mixed[101] = 0.25
check.same("a number after the strings", check.pack(table.concat(mixed, "+")), check.pack(joined(mixed, "+", 1, 101)))
mixed[101] = true
check.fails("a bad value after the strings", function() return table.concat(mixed, "+") end,
            "invalid value (boolean) at index 101 in table for 'concat'")
mixed[101] = nil
check.fails("a hole after the strings", function() return table.concat(mixed, "+", 1, 101) end,
            "invalid value (nil) at index 101 in table for 'concat'")

-- The finalizer turns the last string into a number of another length between the passes: the
-- result is built from what the table holds then.
local t = {}
for i = 1, 20000 do t[i] = "e" end
local changed = false
local function arm()
  local u = newproxy(true)
  getmetatable(u).__gc = function() t[20000] = 12345; changed = true end
end
collectgarbage("setpause", 100)
collectgarbage("setstepmul", 1000)
for _ = 1, 20 do
  arm()
  local s = table.concat(t)
  assert(s == string.rep("e", 20000) or s == string.rep("e", 19999) .. "12345", "result of length " .. #s)
  if changed then break end
end
collectgarbage("setpause", 200)
collectgarbage("setstepmul", 200)
