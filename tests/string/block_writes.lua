-- reverse, upper and lower write their results a block of the string buffer at a time, and
-- byte pushes a few results without asking for stack room: lengths on both sides of a block
-- boundary, embedded zero bytes, and result counts around the free slots a native function has.
local check = dofile("../fixtures/check.lua")

local function slowReverse(s)
  local out = {}
  for i = #s, 1, -1 do out[#out + 1] = s:sub(i, i) end
  return table.concat(out)
end

local lengths = {}
for _, len in ipairs({0, 1, 2, 511, 512, 513, 1023, 1024, 1025, 3000}) do lengths[#lengths + 1] = {len} end
check.rows("lengths", lengths, function(case)
  local parts = {}
  for i = 1, case[1] do parts[i] = string.char(i % 7 == 0 and 0 or 97 + i % 26) end
  local s = table.concat(parts)
  assert(s:reverse() == slowReverse(s), "reverse of " .. #s)
  local upper = s:upper()
  assert(#upper == #s and upper == (s:gsub("%l", function(c) return string.char(c:byte() - 32) end)), "upper of " .. #s)
  assert(upper:lower() == s, "lower of " .. #s)
end)

local counts = {}
for _, n in ipairs({1, 2, 19, 20, 21, 40}) do counts[#counts + 1] = {n} end
check.rows("byte counts", counts, function(case)
  local s = string.rep("\200", case[1])
  local got = check.pack(s:byte(1, -1))
  assert(got.n == case[1], "results: " .. got.n)
  for i = 1, got.n do assert(got[i] == 200, "result " .. i) end
end)
check.fails("too many results", function() return string.byte(string.rep("x", 100000), 1, -1) end,
  "stack overflow (string slice too long)")
