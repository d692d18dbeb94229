-- __gc finalizers of full userdata: run once, newest first, after the userdata became
-- unreachable; the userdata lives through the cycle that finalizes it; errors propagate from
-- the collection that ran the finalizer.

local log = {}
local function tracked(id, handler)
  local u = newproxy(true)
  getmetatable(u).__gc = handler or function() log[#log + 1] = id end
  return u
end

-- Newest first, each once. The userdata become unreachable together, when their holder goes.
do
  collectgarbage()
  local hold = {}
  for i = 1, 5 do hold[i] = tracked(i) end
  local kept = tracked(99)
  hold = nil
  collectgarbage()
  assert(table.concat(log, " ") == "5 4 3 2 1", "order: " .. table.concat(log, " "))
  collectgarbage()
  assert(#log == 5, "finalized once")
  kept = nil
  collectgarbage()
  assert(log[6] == 99 and #log == 6, "finalized once unreachable")
end

-- The finalizer receives the userdata; a weak-keyed table keeps it as a key during its
-- finalization cycle, a weak-valued one has already lost it.
do
  log = {}
  local keys = setmetatable({}, {__mode = "k"})
  local values = setmetatable({}, {__mode = "v"})
  local seen
  local u = tracked(1, function(x) seen = x; log[#log + 1] = keys[x] end)
  keys[u] = "entry"
  values[1] = u
  u = nil
  collectgarbage()
  assert(log[1] == "entry", "a weak key is still present while its finalizer runs")
  assert(values[1] == nil, "a finalized userdata is cleared as a weak value")
  assert(type(seen) == "userdata", "the finalizer gets its userdata")
  seen = nil
  collectgarbage()
  assert(next(keys) == nil, "freed in the following cycle")
end

-- Resurrection: a finalizer may store its userdata; it stays usable and is not finalized again.
do
  log = {}
  local saved
  local u = tracked(7, function(x) saved = x; log[#log + 1] = 7 end)
  getmetatable(u).name = "resurrected"
  u = nil
  collectgarbage()
  assert(#log == 1 and saved ~= nil, "finalizer ran and saved the userdata")
  assert(getmetatable(saved).name == "resurrected", "resurrected userdata keeps its metatable")
  collectgarbage()
  assert(#log == 1, "not finalized a second time while saved")
  saved = nil
  collectgarbage()
  collectgarbage()
  assert(#log == 1, "not finalized a second time when dropped")
end

-- What a finalizer reaches stays alive for its cycle.
do
  log = {}
  local u = newproxy(true)
  do
    local payload = {text = "still here"}
    getmetatable(u).__gc = function() log[#log + 1] = payload.text end
  end
  u = nil
  collectgarbage()
  assert(log[1] == "still here", "upvalues of a finalizer survive its cycle")
end

-- An error in a finalizer propagates out of the collection that ran it; the others run later.
do
  log = {}
  local ok, message = pcall(function()
    local hold = {tracked(1), tracked(2, function() log[#log + 1] = 2; error("finalizer failed", 0) end), tracked(3)}
    hold = nil
    collectgarbage()
  end)
  assert(not ok and message == "finalizer failed", "error propagates: " .. tostring(message))
  assert(log[1] == 3 and log[2] == 2, "finalizers up to the error ran, newest first")
  collectgarbage()
  assert(table.concat(log, " ") == "3 2 1", "remaining finalizer runs later: " .. table.concat(log, " "))
end

-- A finalizer may allocate and even collect.
do
  log = {}
  tracked(1, function()
    local t = {}
    for i = 1, 1000 do t[i] = {i} end
    collectgarbage()
    log[#log + 1] = #t
  end)
  tracked(2)
  collectgarbage()
  collectgarbage()
  table.sort(log)
  assert(log[1] == 2 and log[2] == 1000, "allocating finalizer: " .. table.concat(log, " "))
end

-- Userdata without __gc are just freed: a second batch of proxies leaves the count where the
-- first left it (the table that registers newproxy's metatables keeps its grown size).
do
  local function batch()
    for i = 1, 1000 do newproxy(true) end
    collectgarbage()
    collectgarbage()
    return collectgarbage("count")
  end
  local first = batch()
  local second = batch()
  assert(second < first + 1, "plain proxies are freed: " .. first .. " -> " .. second .. " KB")
end
