-- collectgarbage, gcinfo and newproxy.
local check = dofile("../fixtures/check.lua")
local has = check.has

local kb = collectgarbage("count")
assert(type(kb) == "number" and kb > 0, "count is a positive number")
assert(kb * 1024 == math.floor(kb * 1024), "count times 1024 is the exact byte count")
local fraction = false
local keep = {}
for i = 1, 200 do
  keep[i] = {}
  local c = collectgarbage("count")
  if c ~= math.floor(c) then fraction = true break end
end
assert(fraction, "count has a fractional part")
keep = nil
assert(type(gcinfo()) == "number" and gcinfo() == math.floor(gcinfo()), "gcinfo is whole kilobytes")
assert(math.abs(gcinfo() - math.floor(collectgarbage("count"))) <= 64, "gcinfo agrees with count")

-- A collection frees unreachable data.
do
  local junk = {}
  for i = 1, 3000 do junk[i] = {i} end
end
local before = collectgarbage("count")
assert(collectgarbage() == 0, "collect returns 0")
assert(collectgarbage("collect") == 0, "collect by name")
assert(collectgarbage("count") < before, "collecting freed the junk")

assert(collectgarbage("stop") == 0, "stop")
assert(collectgarbage("restart") == 0, "restart")
local finished = false
for _ = 1, 1000 do
  if collectgarbage("step", 100) then finished = true break end
end
assert(finished, "steps finish a cycle")
assert(type(collectgarbage("step")) == "boolean", "step returns a boolean")
local old = collectgarbage("setpause", 150)
assert(type(old) == "number" and collectgarbage("setpause", old) == 150, "setpause returns the previous value")
old = collectgarbage("setstepmul", 300)
assert(type(old) == "number" and collectgarbage("setstepmul", old) == 300, "setstepmul returns the previous value")

local ok, msg = pcall(function() collectgarbage("x") end)
has("unknown option", msg, "bad argument #1 to 'collectgarbage' (invalid option 'x')")
ok, msg = pcall(function() collectgarbage("step", "many") end)
has("bad data", msg, "bad argument #2 to 'collectgarbage' (number expected, got string)")

-- newproxy
local plain = newproxy()
assert(type(plain) == "userdata" and getmetatable(plain) == nil, "newproxy() has no metatable")
assert(getmetatable(newproxy(false)) == nil, "newproxy(false)")
local p = newproxy(true)
local mt = getmetatable(p)
assert(type(mt) == "table", "newproxy(true) has a fresh metatable")
assert(getmetatable(newproxy(true)) ~= mt, "each newproxy(true) gets its own")
local q = newproxy(p)
assert(getmetatable(q) == mt and q ~= p, "newproxy(p) shares p's metatable")
mt.__tostring = function() return "proxy!" end
assert(tostring(q) == "proxy!", "the shared metatable works")
mt.__len = function() return 3 end
for _, bad in ipairs({{}, plain, 1, "s"}) do
  local ok2, m = pcall(function() return newproxy(bad) end)
  assert(not ok2, "newproxy(" .. tostring(bad) .. ") must fail")
  has("newproxy of " .. type(bad), m, "bad argument #1 to 'newproxy' (boolean or proxy expected)")
end

-- A __gc metamethod of a proxy runs when the proxy is collected.
local collected = 0
do
  local gp = newproxy(true)
  getmetatable(gp).__gc = function() collected = collected + 1 end
end
collectgarbage()
collectgarbage()
assert(collected == 1, "__gc of a proxy ran " .. collected .. " times")
