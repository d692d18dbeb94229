-- Count and line hooks run by the interpreter loop: a count of 1 sees every instruction, and a
-- loop that jumps back on the same line reports that line again.

local count = 0
local function counting() count = count + 1 end
local function work()
  local s = 0
  for i = 1, 10 do s = s + i end
  return s
end
debug.sethook(counting, "", 1)
local r = work()
debug.sethook()
assert(r == 55, "hooked code runs normally")
-- The loop body alone executes 2 instructions per iteration; everything else adds more.
assert(count > 20, "count hook of 1 at every instruction: " .. count)

local big = 0
debug.sethook(function() big = big + 1 end, "", 1000)
for i = 1, 100000 do end
debug.sethook()
assert(big >= 99 and big <= 210, "count hook every 1000 instructions: " .. big)

-- Line hook: a one-line loop reports its line on every backward jump.
local lines = {}
local function on_line(event, line) lines[#lines + 1] = line end
local loop_line
local function one_line_loop()
  loop_line = debug.getinfo(1, "l").currentline + 1
  for i = 1, 3 do local _ = i end
end
debug.sethook(on_line, "l")
one_line_loop()
debug.sethook()
local hits = 0
for _, l in ipairs(lines) do if l == loop_line then hits = hits + 1 end end
assert(hits >= 4, "line reported on each backward jump: " .. hits)

-- Line hooks report each new line of straight code once.
lines = {}
local function straight()
  local a = 1
  local b = 2
  return a + b
end
local first = debug.getinfo(straight, "S").linedefined
debug.sethook(on_line, "l")
straight()
debug.sethook()
local seen = {}
for _, l in ipairs(lines) do seen[l] = (seen[l] or 0) + 1 end
assert(seen[first + 1] == 1 and seen[first + 2] == 1 and seen[first + 3] == 1, "straight lines once each")

-- An error raised in a hook propagates from the hooked instruction.
local ok, err = pcall(function()
  debug.sethook(function() debug.sethook(); error("from hook") end, "", 1)
  local x = 1
end)
debug.sethook()
assert(not ok and string.find(err, "from hook", 1, true), "hook error: " .. tostring(err))

-- A call hook that inspects the new frame does not hide the function's first line event.
lines = {}
local function target()
  local v = 1
  return v
end
local target_first = debug.getinfo(target, "S").linedefined + 1
debug.sethook(function(event, line)
  if event == "call" then debug.getinfo(2, "l") elseif event == "line" then lines[#lines + 1] = line end
end, "cl")
target()
debug.sethook()
local found = false
for _, l in ipairs(lines) do if l == target_first then found = true end end
assert(found, "first line of the called function reported")
