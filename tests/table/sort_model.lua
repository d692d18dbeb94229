-- table.sort against a script model of its quicksort: the same comparisons in the same order,
-- the same reads and writes, also when the comparison function changes the list, grows or
-- shrinks its parts, or collects garbage while the sort holds copies of removed elements; and
-- what the comparison function sees of the sort: its frame, hooks and the refused yield.

local check = dofile("../fixtures/check.lua")

local modelSort = dofile("../fixtures/quicksort_model.lua")

-- A comparison function that logs its arguments and, from a given comparison on, acts on the
-- list it sorts through change(list, count).
local function loggingLess(list, log, change)
  local count = 0
  return function(a, b)
    count = count + 1
    log[#log + 1] = tostring(a) .. "<" .. tostring(b)
    if change then change(list, count) end
    return a < b
  end
end

local function listText(t, n)
  local parts = {}
  for i = 1, n do parts[i] = tostring(rawget(t, i)) end
  return table.concat(parts, ",")
end

-- Runs table.sort and the model on copies of the same list with the same comparison behaviour
-- and compares the comparison logs, the outcome and the final contents (positions 1..n + 8).
local function compareWithModel(name, make, change)
  local a, b = make(), make()
  local n = #a
  local log_a, log_b = {}, {}
  local ok_a, err_a = pcall(table.sort, a, loggingLess(a, log_a, change))
  local ok_b, err_b = pcall(modelSort, b, n, loggingLess(b, log_b, change))
  check.same(name .. ": outcome", check.pack(ok_a), check.pack(ok_b))
  if not ok_a then check.has(name .. ": error", err_a, err_b:match("[^:]*$")) end
  check.same(name .. ": comparisons", check.pack(#log_a), check.pack(#log_b))
  check.same(name .. ": comparison order", check.pack(table.concat(log_a, " ")), check.pack(table.concat(log_b, " ")))
  check.same(name .. ": contents", check.pack(listText(a, n + 8)), check.pack(listText(b, n + 8)))
end

local function numbers(n, seed)
  return function()
    local t, s = {}, seed
    for i = 1, n do
      s = (s * 16807) % 2147483647
      t[i] = s % (n * 2)
    end
    return t
  end
end

-- A list whose integer keys live in the hash part (filled from the top down).
local function hashPart(n)
  return function()
    local t = {}
    for i = n, 1, -1 do t[i] = (i * 7919) % 97 end
    return t
  end
end

-- Fresh strings only the list holds (no constants), so a collection can free them.
local function strings(n)
  return function()
    local t = {}
    for i = 1, n do t[i] = string.rep("s", 3) .. ((i * 37) % n) end
    return t
  end
end

local cases = {
  {"plain numbers", numbers(200, 3)},
  {"hash part", hashPart(60)},
  {"overwrites elements", numbers(100, 5), function(t, c) if c % 7 == 0 then rawset(t, c % 50 + 1, c) end end},
  {"grows the list", numbers(80, 9), function(t, c) if c % 5 == 0 then t[#t + 1] = c end end},
  {"rehashes into the hash part", numbers(64, 11), function(t, c) if c == 20 then for k = 1, 64 do t["k" .. k] = k end end end},
  {"shrinks the list", numbers(80, 13), function(t, c) if c == 30 then for k = 41, 80 do t[k] = nil end end end},
  {"clears and collects", strings(50), function(t, c)
    if c == 40 then
      for k = 1, 50 do t[k] = nil end
      collectgarbage("collect")
    end
  end},
  {"inconsistent after a change", numbers(40, 17), function(t, c) if c == 25 then for k = 1, 40 do t[k] = 0 end end end},
}
for _, case in ipairs(cases) do compareWithModel(case[1], case[2], case[3]) end

-- The default order (no function) gives the model's result with numbers, strings and __lt,
-- and a "__lt" that changes the list during the sort.
do
  local mt = {}
  local a, b
  local function make(list_ref)
    local t = {}
    for i = 1, 30 do t[i] = setmetatable({v = (i * 13) % 30}, mt) end
    return t
  end
  local current, count = nil, 0
  mt.__lt = function(x, y)
    count = count + 1
    if count % 9 == 0 then rawset(current, count % 30 + 1, setmetatable({v = count}, mt)) end
    return x.v < y.v
  end
  mt.__tostring = function(x) return "v" .. x.v end
  a, b = make(), make()
  current, count = a, 0
  table.sort(a)
  current, count = b, 0
  modelSort(b, 30, function(x, y) return x < y end)
  check.same("__lt changing the list", check.pack(listText(a, 30)), check.pack(listText(b, 30)))
end

-- The comparison function runs one level below table.sort, with the sort's working values as
-- its temporaries: the first comparison is a[u] < a[l] with a[l] and a[u] read above the table
-- and the function.
do
  local seen
  local list = {30, 10, 20}
  table.sort(list, function(x, y)
    if not seen then
      local info = debug.getinfo(2, "Sn")
      local _, v1 = debug.getlocal(2, 1)
      local _, v3 = debug.getlocal(2, 3)
      local _, v4 = debug.getlocal(2, 4)
      seen = {info.what, info.name, v1 == list, v3, v4, x, y}
      check.has("traceback through sort", debug.traceback(), "in function 'sort'")
    end
    return x < y
  end)
  check.same("comparison frame", check.pack(unpack(seen, 1, 7)), {"C", "sort", true, 30, 20, 20, 30})
end

-- Call hooks fire for every comparison call.
do
  local comparisons, calls = 0, 0
  local function less(x, y)
    comparisons = comparisons + 1
    return x < y
  end
  local list = numbers(100, 21)()
  debug.sethook(function()
    if debug.getinfo(2, "f").func == less then calls = calls + 1 end
  end, "c")
  table.sort(list, less)
  debug.sethook()
  check.same("a call hook per comparison", check.pack(calls), check.pack(comparisons))
end

-- A comparison function cannot yield: the sort is a native call in between.
do
  local co = coroutine.create(function()
    table.sort({3, 2, 1}, function(x, y)
      coroutine.yield()
      return x < y
    end)
  end)
  local ok, msg = coroutine.resume(co)
  check.same("yield refused: status", check.pack(ok), check.pack(false))
  check.has("yield refused: message", msg, "attempt to yield across metamethod/C-call boundary")
end
