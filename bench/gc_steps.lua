-- bench/gc_steps.lua: the collector's increments. A live heap of trees and strings is churned
-- with short-lived garbage while the collector advances only through explicit steps, each one
-- the increment that an automatic check would run; the longest step bounds the pause a program
-- sees. Prints a checksum of the live data, the step figures and the time.
-- Usage: playpen-run bench/gc_steps.lua [rounds]
local rounds = tonumber(arg and arg[1]) or 400000
local start = os.clock()

local function tree(depth)
  if depth == 0 then return {value = depth} end
  return {left = tree(depth - 1), right = tree(depth - 1), name = "node" .. depth}
end
local function sum(t)
  if t.left == nil then return 1 end
  return 1 + sum(t.left) + sum(t.right)
end

local live = {}
for i = 1, 16 do live[i] = tree(10) end
local words = {}
for i = 1, 20000 do words[i] = "word " .. i end

collectgarbage()
collectgarbage("stop")
local steps, cycles = 0, 0
local longest, total = 0, 0
local clock = os.clock
for i = 1, rounds do
  local garbage = {i, tostring(i), {i}}
  if i % 64 == 0 then live[i % 16 + 1] = tree(6) end
  if i % 8 == 0 then
    local t0 = clock()
    local done = collectgarbage("step")
    local dt = clock() - t0
    collectgarbage("stop")  -- the step moved the threshold; only these steps may run
    steps = steps + 1
    total = total + dt
    if dt > longest then longest = dt end
    if done then cycles = cycles + 1 end
  end
end
collectgarbage("restart")

local checksum = 0
for i = 1, 16 do checksum = checksum + sum(live[i]) end
checksum = checksum + #words
print("checksum: " .. checksum)
print(string.format("steps: %d, cycles: %d, longest step: %.3f ms, mean step: %.4f ms",
  steps, cycles, longest * 1000, total / steps * 1000))
print(string.format("time: %.3f", os.clock() - start))
