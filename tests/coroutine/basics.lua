-- create, resume, yield, status and running: values in both directions and the statuses.
local check = dofile("../fixtures/check.lua")
local has = check.has

local log = {}
local co = coroutine.create(function(a, b)
  log[#log + 1] = "start " .. a .. b
  local c, d = coroutine.yield(a + b, a * b)
  log[#log + 1] = "resumed " .. c .. d
  local e = coroutine.yield()
  return "done", e
end)
assert(type(co) == "thread", "create gives a thread")
assert(coroutine.status(co) == "suspended", "a new coroutine is suspended")
local r = {coroutine.resume(co, 2, 3)}
assert(r[1] == true and r[2] == 5 and r[3] == 6 and #r == 3, "yielded values in order")
assert(coroutine.status(co) == "suspended", "suspended after a yield")
r = {coroutine.resume(co, "x", "y")}
assert(r[1] == true and #r == 1, "yield with no values")
assert(log[2] == "resumed xy", "resume values come back from yield in order")
r = {coroutine.resume(co, "last")}
assert(r[1] == true and r[2] == "done" and r[3] == "last", "returned values")
assert(coroutine.status(co) == "dead", "dead after returning")
r = {coroutine.resume(co)}
assert(r[1] == false and r[2] == "cannot resume dead coroutine", "resuming a finished coroutine: " .. tostring(r[2]))

-- Errors kill the coroutine and come back as false and the value.
local failing = coroutine.create(function() error("inside", 0) end)
r = {coroutine.resume(failing)}
assert(r[1] == false and r[2] == "inside", "error value")
assert(coroutine.status(failing) == "dead", "dead after an error")
r = {coroutine.resume(failing)}
assert(r[1] == false and r[2] == "cannot resume dead coroutine", "resuming a failed coroutine")
local tbl = {}
r = {coroutine.resume(coroutine.create(function() error(tbl) end))}
assert(r[1] == false and r[2] == tbl, "table error values pass unchanged")

-- running and the running / normal statuses.
assert(coroutine.running() == nil, "running is nil on the main thread")
local outer, inner
inner = coroutine.create(function()
  assert(coroutine.status(outer) == "normal", "the resumer is normal")
  local ok, msg = coroutine.resume(outer)
  assert(not ok and msg == "cannot resume normal coroutine", "resuming the resumer: " .. tostring(msg))
  return "inner done"
end)
outer = coroutine.create(function()
  assert(coroutine.running() == outer, "running inside")
  assert(coroutine.status(outer) == "running", "own status is running")
  local ok, msg = coroutine.resume(outer)
  assert(not ok and msg == "cannot resume running coroutine", "resuming itself: " .. tostring(msg))
  local ok2, v = coroutine.resume(inner)
  assert(ok2 and v == "inner done", "nested resume")
  return "outer done"
end)
r = {coroutine.resume(outer)}
assert(r[1] == true and r[2] == "outer done", "outer: " .. tostring(r[2]))

-- Argument checks.
local errors = {
  {"create(print)", function() coroutine.create(print) end,
   "bad argument #1 to 'create' (Lua function expected)"},
  {"create(1)", function() coroutine.create(1) end, "bad argument #1 to 'create' (Lua function expected)"},
  {"wrap(print)", function() coroutine.wrap(print) end, "bad argument #1 to 'wrap' (Lua function expected)"},
  {"resume(running())", function() coroutine.resume(coroutine.running()) end,
   "bad argument #1 to 'resume' (coroutine expected)"},
  {"status({})", function() coroutine.status({}) end, "bad argument #1 to 'status' (coroutine expected)"},
  {"yield on the main thread", function() coroutine.yield(1) end,
   "attempt to yield across metamethod/C-call boundary"},
}
check.rows("errors", errors, function(c)
  local ok, msg = pcall(c[2])
  assert(not ok, c[1] .. ": no error")
  has(c[1], msg, c[3])
end)

-- A generator: many yields in a loop.
local gen = coroutine.create(function(n)
  for i = 1, n do coroutine.yield(i) end
  return "end"
end)
local sum = 0
local ok, v = coroutine.resume(gen, 100)
while coroutine.status(gen) ~= "dead" do
  sum = sum + v
  ok, v = coroutine.resume(gen)
end
assert(sum == 5050 and v == "end", "generator sum " .. sum)

-- Yield across pcall inside a coroutine keeps working values.
local co2 = coroutine.create(function()
  local ok, msg = pcall(error, "caught")
  coroutine.yield(ok, msg)
  return "after"
end)
r = {coroutine.resume(co2)}
assert(r[1] == true and r[2] == false and r[3] == "caught", "pcall inside a coroutine")
r = {coroutine.resume(co2)}
assert(r[2] == "after", "finishes after the pcall")
