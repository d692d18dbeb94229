-- The generic for over next (as pairs gives it) and ipairs takes its steps without calling the
-- iterator where no one could tell: the loop variables and the registers around them (seen as
-- temporaries by a line hook) are what the call leaves, and every case where the call would
-- raise or be reported (invalid key, converted control, call hooks, the native-call limit) still
-- behaves as the call does.

local check = dofile("../fixtures/check.lua")

-- Each iteration's locals of the loop's frame, as a line hook on the body sees them; a call hook
-- beside it makes the loop call its iterator.
local function recordLoop(loop, mask)
  local rows = {}
  local body_line
  debug.sethook(function(event, line)
    if event == "line" and line == body_line then
      local row = {}
      for n = 1, 40 do
        local name, value = debug.getlocal(2, n)
        if name == nil then break end
        row[#row + 1] = name
        row[#row + 1] = value
      end
      rows[#rows + 1] = row
    end
  end, mask)
  body_line = loop()
  debug.sethook()
  return rows
end

local function sameRows(name, a, b)
  local function show(rows)
    local out = {}
    for _, row in ipairs(rows) do
      local items = {}
      for i = 1, #row do items[i] = tostring(row[i]) end
      out[#out + 1] = table.concat(items, " ")
    end
    return table.concat(out, "\n")
  end
  check.same(name, check.pack(show(a)), check.pack(show(b)))
end

local mixed = {10, 20, 30, x = "a", y = "b", [2.5] = true}
local holes = {1, nil, 3, [10] = 10, k = false}
local loops = {
  {"pairs, one variable", function() for k in pairs(mixed) do local _ = k end return debug.getinfo(1, "l").currentline - 1 end},
  {"pairs, two variables", function() for k, v in pairs(mixed) do local _ = v end return debug.getinfo(1, "l").currentline - 1 end},
  {"pairs, four variables", function() for a, b, c, d in pairs(holes) do local _ = d end return debug.getinfo(1, "l").currentline - 1 end},
  {"next from a key", function() for k, v in next, mixed, 1 do local _ = v end return debug.getinfo(1, "l").currentline - 1 end},
  {"empty table", function() for k, v in pairs({}) do local _ = v end return debug.getinfo(1, "l").currentline - 1 end},
  {"ipairs, one variable", function() for i in ipairs(mixed) do local _ = i end return debug.getinfo(1, "l").currentline - 1 end},
  {"ipairs, three variables", function() for i, v, w in ipairs(holes) do local _ = w end return debug.getinfo(1, "l").currentline - 1 end},
}
for _, case in ipairs(loops) do
  sameRows(case[1], recordLoop(case[2], "l"), recordLoop(case[2], "cl"))
end

-- What the step does where the call would have to convert or raise.
local step = ipairs({})
local function collect(gen, state, control)
  local out = {}
  for a, b in gen, state, control do out[#out + 1] = tostring(a) .. "=" .. tostring(b) end
  return table.concat(out, " ")
end
local function collectByCalls(gen, state, control)
  local out = {}
  while true do
    local a, b = gen(state, control)
    if a == nil then break end
    out[#out + 1] = tostring(a) .. "=" .. tostring(b)
    control = a
  end
  return table.concat(out, " ")
end
for _, case in ipairs({
  {"ipairs from a numeric string", step, {1, 2, 3}, "1"},
  {"ipairs from a fraction", step, {1, 2, 3, 4}, 1.5},
  {"ipairs from a negative control", step, {[0] = 0, 1}, -1},
  {"ipairs at the largest int", step, {[-2147483648] = "wrapped"}, 2147483647},
  {"next from a fraction key", next, {[1.5] = "a", [2] = "b"}, 1.5},
}) do
  check.same(case[1], check.pack(collect(case[2], case[3], case[4])), check.pack(collectByCalls(case[2], case[3], case[4])))
end
check.same("invalid key", check.pack(pcall(function() for _ in next, {a = 1}, "missing" do end end)),
           check.pack(pcall(next, {a = 1}, "missing")))
check.has("ipairs over a non-table", select(2, pcall(function() for _ in step, "text", 0 do end end)),
          "bad argument #1 to '(for generator)' (table expected, got string)")

-- Removing entries during a traversal, with collections between the steps that make the removed
-- keys dead: every key is still visited once.
local keys = {}
for i = 1, 200 do keys["key" .. i] = i end
local visited, count = {}, 0
for k in pairs(keys) do
  visited[k] = (visited[k] or 0) + 1
  count = count + 1
  keys[k] = nil
  if count % 50 == 0 then collectgarbage() end
end
local once = true
for i = 1, 200 do once = once and visited["key" .. i] == 1 end
check.same("removed keys during traversal", check.pack(count, once, next(keys)), check.pack(200, true, nil))

-- At the native-call limit the step fails exactly where a call of another native iterator
-- (rawget, which ends the loop at once) fails.
local function nativeChain(n, probe)
  if n == 0 then return probe() end
  return pcall(nativeChain, n - 1, probe)
end
local function outcome(chain, n, gen)
  local result = check.pack(pcall(chain, n, function()
    for _ in gen, {} do end
    return "done"
  end))
  return check.show(result)
end
local function firstDifference(chain, from, to)
  for n = from, to do
    local a, b = outcome(chain, n, next), outcome(chain, n, rawget)
    if a ~= b then return n .. ": " .. a .. " / " .. b end
  end
  return "none"
end
check.same("native-call limit", check.pack(firstDifference(nativeChain, 180, 220)), check.pack("none"))
