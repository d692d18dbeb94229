-- The statement additions: continue, break N, and the optional then / do.
local check = dofile("../fixtures/check.lua")

local function collect(f)
  local out = {}
  f(function(v) out[#out + 1] = tostring(v) end)
  return table.concat(out, ",")
end

local cases = {
  {"continue in numeric for", "1,3", function(put)
    for i = 1, 3 do if i == 2 then continue end put(i) end
  end},
  {"continue in generic for", "a,c", function(put)
    for _, v in ipairs({"a", "b", "c"}) do if v == "b" then continue end put(v) end
  end},
  {"continue in while", "1,3,4", function(put)
    local i = 0
    while i < 4 do i = i + 1 if i == 2 then continue end put(i) end
  end},
  {"continue in repeat evaluates the condition", "3,4,5", function(put)
    local i = 0
    repeat i = i + 1 if i < 3 then continue end put(i) until i >= 5
  end},
  {"continue targets the innermost loop", "11,13,21,23", function(put)
    for i = 1, 2 do for j = 1, 3 do if j == 2 then continue end put(i * 10 + j) end end
  end},
  {"break 2 leaves both loops", "11", function(put)
    for i = 1, 3 do for j = 1, 3 do put(i * 10 + j) break 2 end end
  end},
  {"break 1.7 is break 1", "11,21,31", function(put)
    for i = 1, 3 do for j = 1, 3 do put(i * 10 + j) break 1.7 end end
  end},
  {"break 3 from a while in two fors", "done", function(put)
    for i = 1, 3 do for j = 1, 3 do while true do break 3 end end end
    put("done")
  end},
  {"if without then", "yes", function(put)
    local x = true
    if x put("yes") elseif not x put("no") end
  end},
  {"while and for without do", "1,2,3,1,2,3", function(put)
    local i = 0
    while i < 3 i = i + 1 put(i) end
    for k = 1, 3 put(k) end
  end},
}
check.rows("cases", cases, function(c)
  local got = collect(c[3])
  assert(got == c[2], c[1] .. ": got " .. got)
end)

-- Closures made in iterations that end with continue each get their own local.
local fs = {}
for i = 1, 4 do
  local x = i
  fs[#fs + 1] = function() return x end
  if i % 2 == 0 then continue end
  x = x * 10
end
assert(fs[1]() == 10 and fs[2]() == 2 and fs[3]() == 30 and fs[4]() == 4, "continue closes captured locals")

fs = {}
local i = 0
while i < 3 do
  i = i + 1
  local x = i
  fs[i] = function() return x end
  if i < 3 then continue end
end
assert(fs[1]() == 1 and fs[2]() == 2 and fs[3]() == 3, "continue in while closes captured locals")

-- Regression: break 2 once skipped the close of a local that a closure made in an earlier
-- iteration of the inner loop had captured (the closure comes after the break in the text),
-- so the closure went on seeing the register after the loops were left.
fs = {}
for i = 1, 2 do
  local x = i
  for j = 1, 3 do
    if j == 2 then break 2 end
    fs[#fs + 1] = function() return x end
  end
end
do
  local reuse1, reuse2, reuse3 = 100, 200, 300
  assert(reuse1 + reuse2 + reuse3 == 600)
end
assert(#fs == 1 and fs[1]() == 1, "break 2 closes the captured local: " .. tostring(fs[1]()))

-- The errors of the additions.
local errors = {
  {"continue", "no loop to continue"},
  {"while true do local f = function() continue end end", "no loop to continue"},
  {"for i = 1, 2 do continue print(i) end", "'end' expected"},
  {"for i = 1, 2 do for j = 1, 2 do break 3 end end", "no loop to break"},
  {"while true do break 0 end", "no loop to break"},
}
check.rows("errors", errors, function(c)
  local f, err = loadstring(c[1])
  assert(f == nil and string.find(err, c[2], 1, true), c[1] .. ": " .. tostring(err))
end)
