-- Collector pacing seen from scripts: collectgarbage options, the step result, a step
-- multiplier of 0, and the byte count coming back after large structures are dropped.

-- setpause and setstepmul return the previous values (200 by default).
assert(collectgarbage("setpause", 150) == 200, "default pause")
assert(collectgarbage("setpause", 200) == 150, "previous pause")
assert(collectgarbage("setstepmul", 300) == 200, "default step multiplier")
assert(collectgarbage("setstepmul", 200) == 300, "previous step multiplier")

-- count is in kilobytes with a fraction; gcinfo is its integer part.
collectgarbage()
local kb = collectgarbage("count")
assert(type(kb) == "number" and kb > 0, "count is a positive number")
assert(math.floor(kb) == gcinfo() or math.floor(kb) == gcinfo() - 1, "gcinfo agrees with count")

-- Large structures of several shapes, built and dropped: the count comes back.
local function build(shape, n)
  local t = {}
  if shape == "array" then
    for i = 1, n do t[i] = {i, tostring(i)} end
  elseif shape == "hash" then
    for i = 1, n do t["key" .. i] = {value = i} end
  elseif shape == "list" then
    local head
    for i = 1, n do head = {next = head, value = i} end
    t.head = head
  elseif shape == "closures" then
    for i = 1, n do local v = {i}; t[i] = function() return v end end
  elseif shape == "strings" then
    for i = 1, n do t[i] = string.rep("x", 10) .. i end
  end
  return t
end

for _, shape in ipairs({"array", "hash", "list", "closures", "strings"}) do
  collectgarbage()
  local before = collectgarbage("count")
  local big = build(shape, 1000)
  local during = collectgarbage("count")
  -- Each shape holds at least 1000 value cells and 1000 objects of 24 bytes or more.
  assert(during > before + 40, shape .. ": building allocates (" .. during - before .. " KB)")
  big = nil
  -- The string table shrinks by half per cycle; a few cycles bring everything back.
  for _ = 1, 10 do collectgarbage() end
  local after = collectgarbage("count")
  assert(after < before + 8, shape .. ": count comes back (" .. before .. " -> " .. after .. " KB)")
end

-- Automatic collection keeps a steadily churning program bounded.
do
  collectgarbage()
  local base = collectgarbage("count")
  local peak = base
  for i = 1, 12000 do
    local t = {i, i + 1, {}}
    if i % 500 == 0 then
      local c = collectgarbage("count")
      if c > peak then peak = c end
    end
  end
  assert(peak < base + 768, "incremental collection bounds the heap (peak " .. peak - base .. " KB above base)")
end

-- With a big live heap a default step does not finish a cycle, repeated steps do.
do
  local live = build("array", 2000)
  collectgarbage()
  assert(collectgarbage("step") == false, "one default step is not a whole cycle")
  local steps = 1
  while not collectgarbage("step") do
    steps = steps + 1
    assert(steps < 100000, "steps end a cycle")
  end
  assert(steps > 1, "several steps")
  -- A step multiplier of 0 means no limit: every step runs a whole cycle.
  collectgarbage("setstepmul", 0)
  assert(collectgarbage("step") == true, "stepmul 0: the step ends a cycle")
  assert(collectgarbage("step") == true, "stepmul 0: again")
  collectgarbage("setstepmul", 200)
  -- A step with a size argument counts that many kilobytes as allocated.
  assert(collectgarbage("step", 100000) == true, "a very large step ends the cycle")
  assert(#live == 2000, "live data untouched")
end

-- stop and restart.
do
  collectgarbage()
  collectgarbage("stop")
  local before = collectgarbage("count")
  local keep = {}
  for i = 1, 2000 do keep[i % 10 + 1] = {i} end
  assert(collectgarbage("count") > before + 60, "stopped: garbage accumulates")
  collectgarbage("restart")
  for i = 1, 5000 do keep[i % 10 + 1] = {i} end
  collectgarbage()
  assert(collectgarbage("count") < before + 64, "restarted: garbage is collected")
end

-- Unknown options are argument errors.
local ok, message = pcall(collectgarbage, "sweep")
assert(not ok and message:find("invalid option 'sweep'", 1, true), "invalid option: " .. tostring(message))
