-- Weak tables of each mode: entries whose weak key or value is reachable only through the
-- table go at the next full collection; strings, numbers and booleans are never removed.
local check = dofile("../fixtures/check.lua")

local cases = {
  -- mode, key object removed, value object removed
  {"k", true, false},
  {"v", false, true},
  {"kv", true, true},
  {"vk", true, true},
  {"", false, false},
  {"weak", true, false},   -- only the letters k and v count
}

check.rows("cases", cases, function(case)
  local mode, key_goes, value_goes = case[1], case[2], case[3]
  local t = setmetatable({}, {__mode = mode})
  local kept_key, kept_value = {}, {}
  t[kept_key] = "kept key"
  t[{}] = "lost key"
  t.value = {}
  t.kept_value = kept_value
  t.str = "a string value"
  t["string key"] = 1
  t[10] = 10.5
  t[true] = false
  t[1] = {}                 -- an array slot holding an object
  collectgarbage()
  local expected = 9 - (key_goes and 1 or 0) - (value_goes and 2 or 0)
  assert(check.count(t) == expected,
         "mode '" .. mode .. "': " .. check.count(t) .. " entries, expected " .. expected)
  assert(t[kept_key] == "kept key", "mode '" .. mode .. "': reachable key kept")
  assert(t.kept_value == kept_value, "mode '" .. mode .. "': reachable value kept")
  assert((t.value == nil) == value_goes, "mode '" .. mode .. "': unreachable value")
  assert((t[1] == nil) == value_goes, "mode '" .. mode .. "': array slot")
  assert(t.str == "a string value" and t["string key"] == 1, "mode '" .. mode .. "': strings stay")
  assert(t[10] == 10.5 and t[true] == false, "mode '" .. mode .. "': numbers and booleans stay")
end)

-- A key that is the value of its own entry in a weak-keyed table keeps itself alive (values
-- are strong there).
do
  local t = setmetatable({}, {__mode = "k"})
  local k = {}
  t[k] = k
  k = nil
  collectgarbage()
  assert(check.count(t) == 1, "weak keys: a value referring to its key keeps the entry")
end

-- A cache of computed values empties once nothing else holds the results.
do
  local cache = setmetatable({}, {__mode = "v"})
  local function get(n)
    local r = cache[n]
    if not r then r = {n = n}; cache[n] = r end
    return r
  end
  local held = get(1)
  for i = 2, 100 do get(i) end
  collectgarbage()
  assert(check.count(cache) == 1 and cache[1] == held, "weak cache keeps only held results")
end

-- The mode may change between cycles: a table that stops being weak keeps what it has.
do
  local mt = {__mode = "v"}
  local t = setmetatable({}, mt)
  t.a = {}
  mt.__mode = nil
  collectgarbage()
  assert(t.a ~= nil, "no longer weak: value kept")
  mt.__mode = "v"
  collectgarbage()
  assert(t.a == nil, "weak again: value removed")
end

-- Traversal with next over a weak table whose entries are cleared in between.
do
  local t = setmetatable({}, {__mode = "v"})
  for i = 1, 20 do t["k" .. i] = {} end
  t.last = "stays"
  local k = next(t)
  while t[k] == "stays" do k = next(t, k) end
  collectgarbage()
  local seen = 0
  while true do
    k = next(t, k)
    if k == nil then break end
    seen = seen + 1
  end
  assert(seen <= 1, "traversal continues past cleared entries")
  assert(check.count(t) == 1, "only the string value is left")
end
