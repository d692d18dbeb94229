-- Cycles through closures, upvalues, coroutines and metatables are collected as a whole; values
-- reachable only through a closure's upvalue, even one that is still open on the stack of an
-- unreachable coroutine, stay alive.

local probe = setmetatable({}, {__mode = "v"})
local function alive(name) return probe[name] ~= nil end

-- Cycles that nothing outside refers to.
do
  local a, b = {}, {}
  a.other, b.other = b, a
  probe.tables = a

  local function make()
    local self
    self = function() return self end
    return self
  end
  probe.closure = make()

  local t = {}
  t.f = function() return t end
  probe.closure_table = t

  local co
  co = coroutine.create(function() local me = co; coroutine.yield(me) end)
  coroutine.resume(co)
  probe.suspended = co
  co = nil

  local mt = {}
  mt.__index = setmetatable({}, mt)
  probe.metatable = setmetatable({}, mt)

  local finished = coroutine.create(function() return 1 end)
  coroutine.resume(finished)
  probe.finished = finished

  local failed = coroutine.create(function() local x = {} error(x) end)
  coroutine.resume(failed)
  probe.failed = failed
end
collectgarbage()
for _, name in ipairs({"tables", "closure", "closure_table", "suspended", "metatable", "finished", "failed"}) do
  assert(not alive(name), "cycle collected: " .. name)
end

-- A closure keeps a value of a suspended, unreachable coroutine alive through an open upvalue.
do
  local get, set
  local co = coroutine.create(function()
    local x = {tag = "first"}
    get = function() return x end
    set = function(v) x = v end
    coroutine.yield()
    error("never resumed")
  end)
  coroutine.resume(co)
  probe.co = co
  co = nil
  collectgarbage()
  assert(not alive("co"), "the coroutine itself is collected")
  assert(get().tag == "first", "open upvalue value survives its thread")
  set({tag = "second"})
  collectgarbage()
  assert(get().tag == "second", "closed upvalue keeps the new value")
end

-- The same, with the value replaced while a cycle is in progress: the closure (and with it the
-- open upvalue) may already be marked when the new value is stored, while the coroutine is
-- never marked, so the atomic phase must mark the slot again. Each trial makes a new
-- coroutine and stores after a different number of small steps.
do
  local function detached()
    local get, set
    local co = coroutine.create(function()
      local x = {n = -1}
      get = function() return x end
      set = function(v) x = v end
      coroutine.yield()
    end)
    coroutine.resume(co)
    return get, set
  end
  collectgarbage("setstepmul", 1)  -- about one object per step
  for k = 0, 300, 3 do
    collectgarbage()
    local get, set = detached()
    for _ = 1, k do collectgarbage("step") end
    set({n = k})
    while not collectgarbage("step") do end
    collectgarbage()
    if get().n ~= k then
      collectgarbage("setstepmul", 200)
      error("value stored after " .. k .. " steps was lost")
    end
  end
  collectgarbage("setstepmul", 200)
end

-- Shared upvalues between closures survive as long as one closure does.
do
  local inc
  do
    local n = 0
    local function mk() return function() n = n + 1; return n end end
    inc = mk()
    local other = mk()
    other()
  end
  collectgarbage()
  assert(inc() == 2, "shared upvalue kept by the remaining closure")
end

-- Coroutines that hold each other and a closure over both.
do
  local c1, c2
  c1 = coroutine.create(function() coroutine.yield(c2) end)
  c2 = coroutine.create(function() coroutine.yield(c1) end)
  coroutine.resume(c1)
  coroutine.resume(c2)
  probe.c1, probe.c2 = c1, c2
  c1, c2 = nil, nil
  collectgarbage()
  assert(not alive("c1") and not alive("c2"), "coroutine cycle collected")
end

-- Deep recursion inside a coroutine grows its stack; after it returns, the stack shrinks back
-- and the coroutine keeps working.
do
  local co = coroutine.wrap(function()
    local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end
    while true do coroutine.yield(deep(5000)) end
  end)
  assert(co() == 5000, "deep recursion in a coroutine")
  for _ = 1, 6 do collectgarbage() end
  assert(co() == 5000, "coroutine still works after its stack shrank")
end
